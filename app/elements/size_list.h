#pragma once

#include "models/fs_node.h"
#include "models/removal.h"
#include "theme/icons.h"

#include <qcoro/qcorotask.h>

#include <QAbstractItemModel>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;

namespace vantorra {

class AppState;
class ReadOnlyPathsBar;

namespace detail {

// One entry of the list's tree. The node's children are moved into items once read.
struct SizeListItem {
    FsNode node;
    SizeListItem* parent = nullptr;
    int row = 0;
    int depth = -1;  // -1 for the shown folder itself
    std::int64_t parentBytes = 0;
    bool onDisk = false;  // sized by bytes on disk where known
    bool loaded = false;
    std::vector<std::unique_ptr<SizeListItem>> children;
};

// The shown folder as a lazily read tree: a folder's children are read from the index the
// first time it is expanded, once per node.
class SizeListModel : public QAbstractItemModel {
    Q_OBJECT
public:
    using ChildrenFn = std::function<std::vector<FsNode>(FsNode&)>;
    enum Roles { NodeItemRole = Qt::UserRole + 1 };

    SizeListModel(AppState& state, ChildrenFn childrenOf, QObject* parent = nullptr);
    void setFolder(const FsNode& folder);
    const FsNode& folder() const { return _root->node; }
    // Sizes and orders rows by bytes on disk, from the next setFolder on.
    void setOnDisk(bool onDisk) { _onDisk = onDisk; }
    bool onDisk() const { return _onDisk; }
    // Reads the item's children if it is expandable and not read yet.
    void ensureLoaded(const QModelIndex& index);
    static SizeListItem* itemOf(const QModelIndex& index);
    const SizeListItem& rootItem() const { return *_root; }
    // The item for an exact path among the rows read so far, else null.
    const SizeListItem* itemForPath(const std::string& path) const;
    QModelIndex indexOf(const SizeListItem* item) const;
    static bool expandable(const FsNode& node);
    static double share(const SizeListItem& item);
    // The figure the row does not size by, when more than 10 % away: "≈ {size} on disk", or
    // "{size} apparent" on disk; "" otherwise and for rollup and unscanned rows.
    static QString otherFigure(const SizeListItem& item);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void _adopt(SizeListItem& parent, std::vector<FsNode> children);

    AppState& _state;
    ChildrenFn _childrenOf;
    std::unique_ptr<SizeListItem> _root;
    std::unordered_map<std::string, SizeListItem*> _byPath;
    bool _onDisk = false;
};

// Where each part of a row sits.
struct RowGeometry {
    QRect check, chevron, icon, name, bar, percent, size, menu;
    static RowGeometry of(const QRect& row, int depth);
};

// Paints rows; nothing is a widget, so a folder of any size costs only the rows in sight.
class SizeListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    explicit SizeListDelegate(AppState& state, QObject* parent = nullptr);
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Ticking is the list's own business (clicks on the painted box, Space).
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override {
        return false;
    }

private:
    AppState& _state;
};

// The rows' view: clicks on the box tick, on the dots open the row menu, elsewhere expand.
class SizeTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit SizeTreeView(QWidget* parent = nullptr);
    std::function<void(const QModelIndex&)> onToggleTick;
    std::function<void(const QModelIndex&)> onToggleExpand;
    std::function<void(const QModelIndex&)> onDrill;
    std::function<void(const QModelIndex&, const QPoint&)> onMenu;

    QRect menuRect(const QModelIndex& index) const;
    QRect checkRect(const QModelIndex& index) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // Assistive tools hear a row ticked or unticked, opened or closed.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override;

private:
    void _expandNow();

    bool _afterDoubleClick = false;
    QTimer* _expandTimer;
    QPersistentModelIndex _expandIndex;
};

}  // namespace detail

// The list mode of the Visualize screen: the shown folder's entries, largest first, folders
// expandable in place to any depth, every real entry tickable, and actions on the ticked paths.
class SizeListView : public QWidget {
    Q_OBJECT
public:
    using DrillFn = std::function<void(const FsNode&)>;
    using ChildrenFn = std::function<std::vector<FsNode>(FsNode&)>;

    // One displayed line in view order.
    struct Row {
        const FsNode* node;
        int depth;
        std::int64_t parentBytes;
    };
    // One entry of a row's action menu.
    struct MenuRow {
        IconName icon;
        QString label;
        QString value;
        bool danger;
    };

    SizeListView(AppState& state, DrillFn onDrill, ChildrenFn childrenOf,
                 QWidget* parent = nullptr);

    // A new folder object to show; folders expanded before stay expanded where they appear.
    void setFolder(const FsNode& folder);
    // Sizes by bytes on disk instead of apparent sizes, from the next setFolder on.
    void setOnDisk(bool onDisk);
    // Brings header, action bar and ticks up to date with the state.
    void sync();

    const std::vector<std::string>& expandedPaths() const { return _expandedOrder; }
    bool isExpanded(const std::string& path) const { return _expanded.count(path) > 0; }
    // Toggles an expandable folder's row (a click on it).
    void toggleExpanded(const std::string& path);
    void selectAllInView();
    static std::vector<MenuRow> menuRows();
    // Runs one row-menu entry on one node ("reveal", "refresh", "exclude", "bin", "quarantine",
    // "delete").
    void runRowAction(const FsNode& node, const QString& value);
    // Rescans one folder into the index (the row menu's and the Visualize page's "Refresh").
    static QCoro::Task<> refresh(AppState& state, std::string path);
    // Opens the row menu of `index` at `globalPos`; returns the menu (owned by the view).
    QMenu* openRowMenu(const QModelIndex& index, const QPoint& globalPos);

    detail::SizeTreeView* tree() const { return _tree; }
    detail::SizeListModel* model() const { return _model; }
    QWidget* header() const { return _header; }
    QPushButton* selectAllButton() const { return _selectAll; }
    QPushButton* clearButton() const { return _clear; }
    QPushButton* revealButton() const { return _reveal; }
    QPushButton* binButton() const { return _bin; }
    QPushButton* quarantineButton() const { return _quarantine; }
    QPushButton* deleteButton() const { return _delete; }

private:
    std::vector<Row> _flatten() const;
    std::vector<RemovalTarget> _collectTargets() const;
    void _restoreExpansion(const QModelIndex& parent);
    void _onExpanded(const QModelIndex& index);
    void _onCollapsed(const QModelIndex& index);
    void _toggleTick(const QModelIndex& index);
    void _runOnSelection(const QString& value);

    AppState& _state;
    DrillFn _onDrill;
    detail::SizeListModel* _model;
    detail::SizeTreeView* _tree;
    detail::SizeListDelegate* _delegate;
    QStackedLayout* _stack;
    QLabel* _empty;
    QWidget* _list;
    QWidget* _header;
    QLabel* _headerText;
    QPushButton* _selectAll;
    QPushButton* _clear;
    QWidget* _actionBar;
    QLabel* _actionText;
    QPushButton* _reveal;
    QPushButton* _bin;
    QPushButton* _quarantine;
    QPushButton* _delete;
    ReadOnlyPathsBar* _readOnly;
    // Insertion-ordered set of the paths of folders the user expanded.
    std::vector<std::string> _expandedOrder;
    std::unordered_set<std::string> _expanded;
    bool _restoring = false;
    // Index look-ups for selected paths outside the rows read so far.
    mutable std::unordered_map<std::string, std::optional<RemovalTarget>> _lookups;
};

}  // namespace vantorra
