#pragma once

#include "models/delete_plan.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vantorra {

// Filter choices of the findings list (value, label), in menu order.
struct FilterChoice {
    std::int64_t value;
    const char* label;
};
const std::vector<FilterChoice>& ageFilterChoices();
const std::vector<FilterChoice>& sizeFilterChoices();

// Whether a finding passes the age and size filters (0 = no filter) at `now`.
bool passesFilters(const Finding& finding, int ageFilterDays, std::int64_t minSizeFilter,
                   const QDateTime& now);

// The findings list: one header row per category with passing items, followed by the group's
// items when it is expanded. Rows point at plan items, so a tick always stays with its path:
// filtering, folding and re-sorting only change which rows exist, never which item a tick is on.
class FindingsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // EntryKind
        CategoryRole,                 // int(ClutterCategory)
        ExpandedRole,                 // header: the group is open
        CountRole,                    // header: passing items of the group
        BytesRole,                    // header: their summed size; item: its size
        SelectedInGroupRole,          // header: ticked items of the group
        HasAllowedRole,               // header: some item of the group may be ticked
        PathRole,                     // item: the finding's path (bytes)
        DiskNoteRole,                 // header: "≈ {size} on disk", or "" when close to BytesRole
    };
    enum class EntryKind { header, item };

    struct Group {
        ClutterCategory category;
        std::vector<int> items;  // plan indexes of the passing items, in plan order
        std::int64_t bytes = 0;
        int selected = 0;
        bool hasAllowed = false;
        // What its items free on disk, each as if removed alone; none when one is not known.
        std::optional<std::int64_t> diskBytes = 0;
    };
    struct Entry {
        EntryKind kind;
        int group;  // index into groups()
        int item;   // plan index; -1 for a header
    };

    // What the ticked and allowed items add up to, as the plan would compute it.
    struct Totals {
        int count = 0;
        std::int64_t bytes = 0;
        std::int64_t files = 0;
        bool recent = false;
        bool review = false;
        std::optional<std::int64_t> diskBytes = 0;  // as Group's
    };

    explicit FindingsModel(QObject* parent = nullptr);
    // Kept up to date in the same pass that reads the ticks, so a tick costs one walk.
    const Totals& totals() const { return _totals; }

    // Called when a card's tick is changed through the model (a click, Space, a screen reader).
    void setToggleHandler(std::function<void(const std::shared_ptr<PlanItem>&, bool)> handler) {
        _toggle = std::move(handler);
    }
    // Asks for a new tick on one item (through the toggle handler).
    void requestToggle(const std::shared_ptr<PlanItem>& item, bool value) {
        if (item && _toggle) _toggle(item, value);
    }
    // Explanation shown on an item's card; computed when first asked for. `length` tells,
    // without writing it, about how long it is (for sizing every card); none measures the text.
    void setExplainer(std::function<QString(const Finding&)> explain,
                      std::function<std::size_t(const Finding&)> length = {}) {
        _explain = std::move(explain);
        _explanationLength = std::move(length);
    }

    // Takes the current plan. The same plan again only refreshes the ticks (rows whose tick
    // changed, their headers); another plan rebuilds the list, keeping filters and open groups.
    void setPlan(const std::optional<DeletePlan>& plan);
    // Re-reads every item's tick and announces only what changed. Returns whether anything did.
    bool refreshTicks();

    void setFilters(int ageFilterDays, std::int64_t minSizeFilter);
    int ageFilterDays() const { return _ageDays; }
    std::int64_t minSizeFilter() const { return _minSize; }
    bool isExpanded(ClutterCategory category) const { return _expanded.count(category) > 0; }
    void setExpanded(ClutterCategory category, bool expanded);
    void toggleExpanded(ClutterCategory category) { setExpanded(category, !isExpanded(category)); }
    // Collapses every group and clears both filters (a fresh findings view).
    void resetView();

    const std::vector<std::shared_ptr<PlanItem>>& items() const { return _items; }
    const std::vector<Group>& groups() const { return _groups; }
    const std::vector<Entry>& entries() const { return _entries; }
    // What a row is and which group it belongs to, read from its roles.
    static EntryKind kindOf(const QModelIndex& index) {
        return static_cast<EntryKind>(index.data(KindRole).toInt());
    }
    static ClutterCategory categoryOf(const QModelIndex& index) {
        return static_cast<ClutterCategory>(index.data(CategoryRole).toInt());
    }
    int totalCount() const { return static_cast<int>(_items.size()); }
    int passingCount() const { return _passingCount; }
    // Passing items (all groups) or the passing items of one group, in plan order.
    std::vector<std::shared_ptr<PlanItem>> passingItems() const;
    std::vector<std::shared_ptr<PlanItem>> groupItems(ClutterCategory category) const;
    // Row of the header of `category`, or of the item with `path`; -1 when not shown.
    int headerRow(ClutterCategory category) const;
    int rowOfPath(const std::string& path) const;
    std::shared_ptr<PlanItem> itemAt(const QModelIndex& index) const;
    // Whether the item (of this plan) passes the current filters.
    bool passes(const std::shared_ptr<PlanItem>& item) const;
    // The item's explanation, kept once a row has shown it.
    QString explanation(int planIndex) const;
    // About how many characters the item's explanation has.
    std::size_t explanationLength(int planIndex) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void _rebuild();  // filters, groups and entries from scratch (inside a model reset)
    void _buildEntries();
    void _snapshotTicks();
    std::vector<int> _headerRows() const;  // per group

    std::optional<DeletePlan> _plan;
    std::vector<std::shared_ptr<PlanItem>> _items;
    std::vector<char> _ticks;      // last announced tick per plan index
    std::vector<int> _groupOf;     // plan index -> group, -1 when not passing
    std::vector<int> _posInGroup;  // plan index -> position inside its group
    std::vector<Group> _groups;
    std::vector<Entry> _entries;
    std::set<ClutterCategory> _expanded;
    Totals _totals;
    QDateTime _filterNow;  // when the filters were last applied
    int _ageDays = 0;
    std::int64_t _minSize = 0;
    int _passingCount = 0;
    mutable std::vector<std::optional<QString>> _explanations;
    std::function<void(const std::shared_ptr<PlanItem>&, bool)> _toggle;
    std::function<QString(const Finding&)> _explain;
    std::function<std::size_t(const Finding&)> _explanationLength;
};

}  // namespace vantorra
