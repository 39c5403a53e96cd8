/*
 * Turns a delete plan into flat rows: a header for each category with passing items, followed by
 * those items while the group is open. A new plan or filter goes through _rebuild(), which groups
 * and sorts, and then _buildEntries(), which flattens. setExpanded() adds or removes just one
 * group's rows. Items are shared with the plan, so their ticks can change outside the model;
 * _ticks holds the last values seen, and refreshTicks() must run after such a change to update
 * totals and rows.
 */
#include "features/cleanup/findings_model.h"

#include "elements/core_text.h"
#include "elements/on_disk_note.h"
#include "util/format.h"

#include <QCoreApplication>
#include <algorithm>
#include <map>

namespace vantorra {

namespace {
constexpr std::int64_t kDayMillis = 86400000;
}

const std::vector<FilterChoice>& ageFilterChoices() {
    // The numbers are whole days as passesFilters() compares them, and 0 turns the filter off. The
    // macro only marks the texts for translation; they still have to be translated where they are
    // shown.
    static const std::vector<FilterChoice> choices = {
        {0, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "Any age")},
        {30, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 30 days")},
        {180, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 6 months")},
        {365, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 1 year")},
        {730, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 2 years")},
        {1825, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 5 years")}};
    return choices;
}

const std::vector<FilterChoice>& sizeFilterChoices() {
    // Limits are decimal bytes, so 100 MB is 100000000 and not a power of two.
    static const std::vector<FilterChoice> choices = {
        {0, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "Any size")},
        {100000000, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 100 MB")},
        {500000000, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 500 MB")},
        {1000000000, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 1 GB")},
        {5000000000, QT_TRANSLATE_NOOP("vantorra::FindingsModel", "> 5 GB")}};
    return choices;
}

bool passesFilters(const Finding& finding, int ageFilterDays, std::int64_t minSizeFilter,
                   const QDateTime& now) {
    // Zero or less means no size limit.
    if (minSizeFilter >= 1 && finding.sizeBytes < minSizeFilter) return false;
    if (ageFilterDays < 1) return true;
    // With an age filter on, a finding of unknown age is left out, since nothing shows that it is
    // old enough.
    if (!finding.lastModified) return false;
    // Whole days only: 29 days and 23 hours count as 29 and fail a filter of 30. A modification
    // time in the future gives zero or less and fails as well.
    const std::int64_t days = finding.lastModified->msecsTo(now) / kDayMillis;  // toward zero
    return days >= ageFilterDays;
}

FindingsModel::FindingsModel(QObject* parent) : QAbstractListModel(parent) {}

void FindingsModel::setPlan(const std::optional<DeletePlan>& plan) {
    // This compares the item pointers, not their contents. The same objects in the same order can
    // differ only in state such as ticks, so a full reset, which would lose the view's current
    // row, is avoided.
    const bool same = plan && _plan && plan->items() == _plan->items();
    if (same) {
        refreshTicks();
        return;
    }
    beginResetModel();
    _plan = plan;
    _items = plan ? plan->items() : std::vector<std::shared_ptr<PlanItem>>{};
    // One empty slot per item, filled when explanation() is first asked for it. Old texts must go
    // because slots are found by plan index.
    _explanations.assign(_items.size(), std::nullopt);
    _rebuild();
    endResetModel();
}

namespace {
void addTo(FindingsModel::Totals& t, const PlanItem& item) {
    // Only approved items count towards the totals.
    if (!item.approved()) return;
    ++t.count;
    t.bytes += item.finding.sizeBytes;
    t.files += item.finding.fileCount;
    // The disk total exists only while every counted item has a disk size. One item without it
    // clears the sum for good, because the rest would leave that item out.
    if (t.diskBytes && item.finding.diskBytes)
        *t.diskBytes += *item.finding.diskBytes;
    else
        t.diskBytes.reset();
    t.recent = t.recent || item.finding.containsRecentFiles;
    t.review = t.review || item.finding.tier == RiskTier::review;
}
}  // namespace

// Covers all items, including those the filters hide, so the totals do not depend on the filters.
// It also sizes _ticks, which refreshTicks() reads by item index.
void FindingsModel::_snapshotTicks() {
    _ticks.resize(_items.size());
    _totals = Totals{};
    for (size_t i = 0; i < _items.size(); ++i) {
        _ticks[i] = _items[i]->selected ? 1 : 0;
        addTo(_totals, *_items[i]);
    }
}

// Compares each item with its last seen tick and signals only the rows that differ. The totals are
// recomputed in any case, so false means that nothing visible changed, not that the totals stayed
// the same.
bool FindingsModel::refreshTicks() {
    std::vector<int> changedGroups;
    std::vector<int> rows;
    // Ticks do not affect grouping or order, so the header rows can be worked out once for the
    // whole pass.
    const std::vector<int> headers = _headerRows();
    _totals = Totals{};
    for (size_t i = 0; i < _items.size(); ++i) {
        addTo(_totals, *_items[i]);
        const char now = _items[i]->selected ? 1 : 0;
        if (now == _ticks[i]) continue;
        _ticks[i] = now;
        const int g = _groupOf[i];
        if (g < 0) continue;  // hidden by the filters: nothing shown changes
        // The count is adjusted rather than recounted, which relies on _ticks having matched it
        // before.
        _groups[g].selected += now ? 1 : -1;
        // Skips repeats in a row only; items of different groups can alternate in the plan, as in
        // 0, 1, 0, and the sort and unique below remove the rest.
        if (changedGroups.empty() || changedGroups.back() != g) changedGroups.push_back(g);
        // A closed group has no item rows to signal. With the header at row 10, the item at
        // position 2 is row 13.
        if (_expanded.count(_groups[g].category)) rows.push_back(headers[g] + 1 + _posInGroup[i]);
    }
    if (rows.empty() && changedGroups.empty()) {
        // Ticks hidden by the filters may still have changed; nothing visible did.
        return false;
    }
    // Plan order is not row order, so sorting brings neighbours together: rows 9, 3, 5, 4 become
    // one signal for 3 to 5 and one for 9.
    std::sort(rows.begin(), rows.end());
    // One signal per run of neighbouring rows keeps "Select all" on a large group cheap.
    for (size_t i = 0; i < rows.size();) {
        size_t j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1) ++j;
        Q_EMIT dataChanged(index(rows[i]), index(rows[j]), {Qt::CheckStateRole});
        i = j + 1;
    }
    std::sort(changedGroups.begin(), changedGroups.end());
    changedGroups.erase(std::unique(changedGroups.begin(), changedGroups.end()),
                        changedGroups.end());
    for (int g : changedGroups) {
        const int row = headers[g];
        Q_EMIT dataChanged(index(row), index(row), {SelectedInGroupRole});
    }
    return true;
}

void FindingsModel::setFilters(int ageFilterDays, std::int64_t minSizeFilter) {
    // Equal filters skip the reset. When they do differ, the set of open groups is kept.
    if (ageFilterDays == _ageDays && minSizeFilter == _minSize) return;
    beginResetModel();
    _ageDays = ageFilterDays;
    _minSize = minSizeFilter;
    _rebuild();
    endResetModel();
}

void FindingsModel::resetView() {
    beginResetModel();
    _ageDays = 0;
    _minSize = 0;
    _expanded.clear();
    _rebuild();
    endResetModel();
}

void FindingsModel::_rebuild() {
    _snapshotTicks();
    // One moment serves the whole pass and is kept for passes(), so an item near an age limit is
    // judged the same way later.
    _filterNow = QDateTime::currentDateTime();
    const QDateTime& now = _filterNow;
    _groupOf.assign(_items.size(), -1);
    _groups.clear();
    _passingCount = 0;
    // Group the passing items by category, keeping plan order inside each group.
    std::map<ClutterCategory, int> groupIndex;
    for (size_t i = 0; i < _items.size(); ++i) {
        const PlanItem& item = *_items[i];
        if (!passesFilters(item.finding, _ageDays, _minSize, now)) continue;
        ++_passingCount;
        // Maps a category to its place in _groups. A new category gets the current size as its
        // index, which is where push_back() then puts its group.
        auto [it, inserted] =
            groupIndex.try_emplace(item.finding.category, static_cast<int>(_groups.size()));
        if (inserted) _groups.push_back(Group{item.finding.category, {}, 0, 0, false});
        Group& g = _groups[it->second];
        g.items.push_back(static_cast<int>(i));
        g.bytes += item.finding.sizeBytes;
        if (g.diskBytes && item.finding.diskBytes)
            *g.diskBytes += *item.finding.diskBytes;
        else
            g.diskBytes.reset();
        if (item.selected) ++g.selected;
        if (item.verdict.allowed) g.hasAllowed = true;
    }
    // Largest first; groups of equal size keep the order of their first items in the plan
    // (the order they were created in above).
    std::stable_sort(_groups.begin(), _groups.end(),
                     [](const Group& a, const Group& b) { return a.bytes > b.bytes; });
    // Sorting has moved the groups, so the indexes in groupIndex no longer hold. Group and
    // position are therefore recorded only now; -1 stays on items that the filters hide.
    _posInGroup.assign(_items.size(), -1);
    for (size_t g = 0; g < _groups.size(); ++g) {
        int pos = 0;
        for (int i : _groups[g].items) {
            _groupOf[i] = static_cast<int>(g);
            _posInGroup[i] = pos++;
        }
    }
    _buildEntries();
}

void FindingsModel::_buildEntries() {
    _entries.clear();
    for (size_t g = 0; g < _groups.size(); ++g) {
        // Headers carry -1 as their item; item entries carry the index in the plan.
        _entries.push_back(Entry{EntryKind::header, static_cast<int>(g), -1});
        if (!_expanded.count(_groups[g].category)) continue;
        for (int i : _groups[g].items)
            _entries.push_back(Entry{EntryKind::item, static_cast<int>(g), i});
    }
}

void FindingsModel::setExpanded(ClutterCategory category, bool expanded) {
    if (isExpanded(category) == expanded) return;
    const int header = headerRow(category);
    if (header < 0) {  // no passing items: just remember the choice
        if (expanded)
            _expanded.insert(category);
        else
            _expanded.erase(category);
        return;
    }
    // The header row doubles as an index into _entries, and it does not move, because only rows
    // after it change.
    const int g = _entries[header].group;
    const auto& members = _groups[g].items;
    if (expanded) {
        _expanded.insert(category);
        if (!members.empty()) {
            // A header at row 4 with 3 members announces rows 5 to 7. _entries must change between
            // the begin and end calls, since rowCount() and data() read it.
            beginInsertRows(QModelIndex(), header + 1, header + static_cast<int>(members.size()));
            std::vector<Entry> rows;
            rows.reserve(members.size());
            for (int i : members) rows.push_back(Entry{EntryKind::item, g, i});
            _entries.insert(_entries.begin() + header + 1, rows.begin(), rows.end());
            endInsertRows();
        }
    } else {
        _expanded.erase(category);
        if (!members.empty()) {
            beginRemoveRows(QModelIndex(), header + 1, header + static_cast<int>(members.size()));
            _entries.erase(_entries.begin() + header + 1,
                           _entries.begin() + header + 1 + static_cast<long>(members.size()));
            endRemoveRows();
        }
    }
    // Sent after the rows are in place, so a listener that reads the model sees the new state.
    Q_EMIT dataChanged(index(header), index(header), {ExpandedRole});
}

// Returns items in plan order, not in row order, and includes those in closed groups.
std::vector<std::shared_ptr<PlanItem>> FindingsModel::passingItems() const {
    std::vector<std::shared_ptr<PlanItem>> out;
    out.reserve(static_cast<size_t>(_passingCount));
    for (size_t i = 0; i < _items.size(); ++i)
        if (_groupOf[i] >= 0) out.push_back(_items[i]);
    return out;
}

// Holds the group's passing items whether or not their verdict allows ticking; an unknown or fully
// filtered category gives an empty list.
std::vector<std::shared_ptr<PlanItem>> FindingsModel::groupItems(ClutterCategory category) const {
    std::vector<std::shared_ptr<PlanItem>> out;
    for (const auto& g : _groups) {
        if (g.category != category) continue;
        out.reserve(g.items.size());
        for (int i : g.items) out.push_back(_items[static_cast<size_t>(i)]);
    }
    return out;
}

// Adds up one row per header plus the items of each open group before it: after an open group of
// 3, the next header is at row 4. This must match how _buildEntries() lays out rows.
int FindingsModel::headerRow(ClutterCategory category) const {
    int row = 0;
    for (const auto& g : _groups) {
        if (g.category == category) return row;
        row += 1 + (_expanded.count(g.category) ? static_cast<int>(g.items.size()) : 0);
    }
    return -1;
}

// Works out all header rows in one pass, so refreshTicks() need not add them up for every changed
// item.
std::vector<int> FindingsModel::_headerRows() const {
    std::vector<int> rows;
    rows.reserve(_groups.size());
    int row = 0;
    for (const auto& g : _groups) {
        rows.push_back(row);
        row += 1 + (_expanded.count(g.category) ? static_cast<int>(g.items.size()) : 0);
    }
    return rows;
}

// Gives -1 when the path is not in the plan, is hidden by the filters or sits in a closed group.
// If a path occurs twice, the first item decides.
int FindingsModel::rowOfPath(const std::string& path) const {
    for (size_t i = 0; i < _items.size(); ++i) {
        if (_items[i]->finding.path != path) continue;
        const int g = _groupOf[i];
        if (g < 0 || !_expanded.count(_groups[g].category)) return -1;
        return _headerRows()[static_cast<size_t>(g)] + 1 + _posInGroup[i];
    }
    return -1;
}

std::shared_ptr<PlanItem> FindingsModel::itemAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= static_cast<int>(_entries.size())) return nullptr;
    const Entry& e = _entries[static_cast<size_t>(index.row())];
    return e.kind == EntryKind::item ? _items[static_cast<size_t>(e.item)] : nullptr;
}

bool FindingsModel::passes(const std::shared_ptr<PlanItem>& item) const {
    // Items are few per lookup here; the filters are cheap to apply again.
    return item && passesFilters(item->finding, _ageDays, _minSize, _filterNow);
}

// Built on first use and cached per plan index, because painting asks for the same text again and
// again. An empty text is cached too when there is no _explain callback.
QString FindingsModel::explanation(int planIndex) const {
    auto& slot = _explanations[static_cast<size_t>(planIndex)];
    if (!slot)
        slot = _explain ? _explain(_items[static_cast<size_t>(planIndex)]->finding) : QString();
    return *slot;
}

// Lets the delegate size rows without building each text. Without the length callback it falls
// back to the full explanation, which then stays cached.
std::size_t FindingsModel::explanationLength(int planIndex) const {
    if (_explanationLength)
        return _explanationLength(_items[static_cast<size_t>(planIndex)]->finding);
    return static_cast<std::size_t>(explanation(planIndex).size());
}

int FindingsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: entries have no children.
    return parent.isValid() ? 0 : static_cast<int>(_entries.size());
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(_entries.size())) return {};
    const Entry& e = _entries[static_cast<size_t>(index.row())];
    const Group& g = _groups[static_cast<size_t>(e.group)];
    if (e.kind == EntryKind::header) {
        switch (role) {
            case KindRole:
                return static_cast<int>(EntryKind::header);
            case CategoryRole:
                return static_cast<int>(g.category);
            case ExpandedRole:
                return isExpanded(g.category);
            case CountRole:
                return static_cast<int>(g.items.size());
            case BytesRole:
                return static_cast<qlonglong>(g.bytes);
            case SelectedInGroupRole:
                return g.selected;
            case DiskNoteRole:
                return onDiskNote(g.bytes, g.diskBytes);
            case HasAllowedRole:
                return g.hasAllowed;
            case Qt::DisplayRole:
                return coreText(clutterCategoryLabel(g.category));
            case Qt::AccessibleTextRole: {
                QString text = coreText(clutterCategoryLabel(g.category));
                // A screen reader gets one text for the whole row, so the badge, count, size and
                // disk note that are drawn separately are joined here.
                if (g.selected > 0) text += tr(", %1 selected").arg(g.selected);
                text += QStringLiteral(", %1 · %2")
                            .arg(QString::fromStdString(
                                     Format::count(static_cast<std::int64_t>(g.items.size()))),
                                 QString::fromStdString(Format::bytes(g.bytes)));
                const QString note = onDiskNote(g.bytes, g.diskBytes);
                return note.isEmpty() ? text : text + QStringLiteral(" · ") + note;
            }
            case Qt::AccessibleDescriptionRole:
                return isExpanded(g.category) ? tr("Expanded group") : tr("Collapsed group");
            default:
                return {};
        }
    }
    const PlanItem& item = *_items[static_cast<size_t>(e.item)];
    switch (role) {
        case KindRole:
            return static_cast<int>(EntryKind::item);
        case CategoryRole:
            return static_cast<int>(item.finding.category);
        case BytesRole:
            return static_cast<qlonglong>(item.finding.sizeBytes);
        case PathRole:
            // Handed over as raw bytes, because a path that is not valid UTF-8 would not survive
            // conversion to QString. The texts for display do convert it.
            return QByteArray::fromStdString(item.finding.path);
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return QString::fromStdString(item.finding.name);
        case Qt::AccessibleDescriptionRole:
            return QStringLiteral("%1 · %2 · %3")
                .arg(QString::fromStdString(item.finding.path),
                     QString::fromStdString(Format::bytes(item.finding.sizeBytes)),
                     coreText(riskTierLabel(item.finding.tier)));
        case Qt::ToolTipRole:
            return QString::fromStdString(item.finding.path);
        case Qt::CheckStateRole:
            return item.selected ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
    }
}

// Does not write the tick itself: the callback gets the request, and true means only that it was
// passed on. Row signals for ticks come from refreshTicks().
bool FindingsModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole) return false;
    const auto item = itemAt(index);
    // Headers have no item and are refused here along with findings that are not allowed.
    if (!item || !item->verdict.allowed || !_toggle) return false;
    // Only a definite "checked" ticks; anything else (including partial) unticks.
    _toggle(item, value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags FindingsModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Headers are enabled and selectable too, so the keyboard can land on them.
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const auto item = itemAt(index);
    if (item && item->verdict.allowed) f |= Qt::ItemIsUserCheckable;
    return f;
}

}  // namespace vantorra
