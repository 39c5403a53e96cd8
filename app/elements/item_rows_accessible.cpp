/*
 * Presents the rows of an item view to assistive technology, one child per row instead of one per
 * cell. The view's interface keeps a list of the shown rows and the ids of the row interfaces
 * handed out so far. Both are built on demand and discarded together when the model or a tree's
 * expansion changes. The announce functions go the other way and report state changes of single
 * rows as events on the view.
 */
#include "elements/item_rows_accessible.h"

#include <QAbstractItemView>
#include <QTreeView>

namespace vantorra {

namespace {

// One row of the view. It answers each question from the model and view at that moment and stores
// only its index. Once registered it belongs to Qt's accessibility cache, and the parent removes
// it from there.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(const ItemRowsAccessible* parent, const QModelIndex& index)
        : _parent(parent), _index(index) {}
    // Turns false once the row is removed or the view is gone, so the methods that read the view
    // or the model test it first.
    bool isValid() const override { return _index.isValid() && _parent->view(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return _parent->window(); }
    QAccessibleInterface* parent() const override {
        return const_cast<ItemRowsAccessible*>(_parent);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) {
            const QString text = _index.data(Qt::AccessibleTextRole).toString();
            return text.isEmpty() ? _index.data(Qt::DisplayRole).toString() : text;
        }
        if (t == QAccessible::Description)
            return _index.data(Qt::AccessibleDescriptionRole).toString();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        QAbstractItemView* view = _parent->view();
        const QRect local = view->visualRect(_index);
        // visualRect() is relative to the viewport, not to the view, whose frame or header would
        // shift the result.
        return QRect(view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return _parent->rowRole(); }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) return s;
        QAbstractItemView* view = _parent->view();
        const Qt::ItemFlags flags = _index.flags();
        s.focusable = true;
        s.selectable = (flags & Qt::ItemIsSelectable) != 0;
        const bool current = view->currentIndex() == QModelIndex(_index);
        s.focused = current && view->hasFocus();
        // The current row counts as selected even where the selection model does not list it.
        s.selected = current || (view->selectionModel() &&
                                 view->selectionModel()->isSelected(QModelIndex(_index)));
        const QVariant check = _index.data(Qt::CheckStateRole);
        if ((flags & Qt::ItemIsUserCheckable) && check.isValid()) s.checkable = true;
        // A partly checked row is not reported as checked.
        s.checked = check.isValid() && check.toInt() == Qt::Checked;
        if (!view->viewport()->rect().intersects(view->visualRect(_index))) s.invisible = true;
        // Runs last, so the view's own rules can override the states set above.
        if (_parent->behaviour().state) _parent->behaviour().state(_index, s);
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override {
        if (!isValid() || !_parent->behaviour().actions) return {};
        return _parent->behaviour().actions(_index);
    }
    void doAction(const QString& name) override {
        // A name is run only if the row offers it at this moment; a stale or unknown name does
        // nothing.
        if (!isValid() || !actionNames().contains(name) || !_parent->behaviour().run) return;
        _parent->behaviour().run(_index, name);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    QModelIndex index() const { return _index; }

private:
    // A plain pointer; it holds because the parent's destructor removes its rows first.
    const ItemRowsAccessible* _parent;
    // Persistent, so it follows the row when others are inserted or moved, and becomes invalid
    // when the row is removed.
    QPersistentModelIndex _index;
};

}  // namespace

ItemRowsAccessible::ItemRowsAccessible(QAbstractItemView* view, QAccessible::Role rowRole,
                                       RowBehaviour behaviour)
    : QAccessibleWidget(view,
                        rowRole == QAccessible::TreeItem ? QAccessible::Tree : QAccessible::List),
      _rowRole(rowRole),
      _behaviour(std::move(behaviour)) {
    _watchModel();
}

void ItemRowsAccessible::_watchModel() const {
    // The interface may be made before the view has its model (naming a view asks for it).
    QAbstractItemView* v = view();
    // Cheap when nothing has changed, so rows() can call this each time and notice a replaced
    // model without a signal.
    if (_watch && v && v->model() == _watched) return;
    // The connections below use this object as their context, so replacing it cuts all those to
    // the previous model at once.
    _watch = std::make_unique<QObject>();
    _watched = v ? v->model() : nullptr;
    auto drop = [this] { invalidate(); };
    QObject* w = _watch.get();
    if (_watched) {
        QObject::connect(_watched, &QAbstractItemModel::rowsInserted, w, drop);
        QObject::connect(_watched, &QAbstractItemModel::rowsRemoved, w, drop);
        QObject::connect(_watched, &QAbstractItemModel::rowsMoved, w, drop);
        QObject::connect(_watched, &QAbstractItemModel::modelReset, w, drop);
        QObject::connect(_watched, &QAbstractItemModel::layoutChanged, w, drop);
    }
    // Expanding or collapsing changes which rows are shown without any change to the model.
    if (auto* tree = qobject_cast<QTreeView*>(v)) {
        QObject::connect(tree, &QTreeView::expanded, w, drop);
        QObject::connect(tree, &QTreeView::collapsed, w, drop);
    }
    _drop();
    _rowsValid = false;
}

ItemRowsAccessible::~ItemRowsAccessible() {
    // Rows left registered would point to a destroyed parent.
    _drop();
}

QAbstractItemView* ItemRowsAccessible::view() const {
    return static_cast<QAbstractItemView*>(widget());
}

const QModelIndexList& ItemRowsAccessible::rows() const {
    _watchModel();
    if (_rowsValid) return _rows;
    _rows.clear();
    QAbstractItemView* v = view();
    QAbstractItemModel* model = v ? v->model() : nullptr;
    if (model) {
        if (auto* tree = qobject_cast<QTreeView*>(v)) {
            // indexBelow() follows the order on screen, entering expanded branches and skipping
            // collapsed ones. With A expanded over A1 and A2, then B, the rows are A, A1, A2, B,
            // numbered 0 to 3. An empty model gives an invalid first index and so no rows.
            for (QModelIndex i = model->index(0, 0, tree->rootIndex()); i.isValid();
                 i = tree->indexBelow(i))
                _rows << i;
        } else {
            for (int r = 0; r < model->rowCount(v->rootIndex()); ++r)
                _rows << model->index(r, 0, v->rootIndex());
        }
    }
    _rowsValid = true;
    return _rows;
}

int ItemRowsAccessible::rowOf(const QModelIndex& index) const {
    // A flat list's rows are its model's rows; only a tree needs the walk.
    if (!qobject_cast<QTreeView*>(view()) && index.isValid() && index.row() < childCount() &&
        index.parent() == view()->rootIndex())
        return index.row();
    // Compares whole indexes, and the list holds column 0, so callers convert to that column
    // first. A row inside a collapsed branch gives -1.
    return static_cast<int>(rows().indexOf(index));
}

void ItemRowsAccessible::invalidate() const {
    _drop();
    _rowsValid = false;
}

void ItemRowsAccessible::_drop() const {
    // Deleting the interface by its id also destroys the row object.
    for (QAccessible::Id id : std::as_const(_ids)) QAccessible::deleteAccessibleInterface(id);
    _ids.clear();
}

int ItemRowsAccessible::childCount() const {
    return static_cast<int>(rows().size());
}

QAccessibleInterface* ItemRowsAccessible::child(int index) const {
    // childCount() has to run before the id lookup: it refreshes the rows and may clear the ids
    // when the model was replaced.
    if (index < 0 || index >= childCount()) return nullptr;
    auto it = _ids.constFind(index);
    if (it != _ids.constEnd()) {
        if (QAccessibleInterface* iface = QAccessible::accessibleInterface(*it)) {
            // An id is kept by row number, so its object is reused only while it still stands for
            // the index at that number; otherwise it is deleted and replaced below.
            if (static_cast<RowAccessible*>(iface)->index() == rows().at(index)) return iface;
            QAccessible::deleteAccessibleInterface(*it);
        }
    }
    auto* iface = new RowAccessible(this, rows().at(index));
    _ids.insert(index, QAccessible::registerAccessibleInterface(iface));
    return iface;
}

int ItemRowsAccessible::indexOfChild(const QAccessibleInterface* child) const {
    // An interface that is not one of these row objects gives -1.
    if (const auto* row = dynamic_cast<const RowAccessible*>(child)) return rowOf(row->index());
    return -1;
}

QAccessibleInterface* ItemRowsAccessible::childAt(int x, int y) const {
    QAbstractItemView* v = view();
    // The point arrives in screen coordinates, while indexAt() expects the viewport's.
    const QModelIndex at = v->indexAt(v->viewport()->mapFromGlobal(QPoint(x, y)));
    return at.isValid() ? child(rowOf(at.siblingAtColumn(0))) : nullptr;
}

QAccessibleInterface* ItemRowsAccessible::focusChild() const {
    const QModelIndex current = view()->currentIndex();
    return current.isValid() ? child(rowOf(current.siblingAtColumn(0))) : nullptr;
}

void announceRowState(QAbstractItemView* view, const QModelIndex& index,
                      const QAccessible::State& changed) {
    // With no assistive technology listening, no interfaces are built just to send an event.
    if (!QAccessible::isActive()) return;
    auto* rows = dynamic_cast<ItemRowsAccessible*>(QAccessible::queryAccessibleInterface(view));
    if (!rows) return;
    const int row = rows->rowOf(index.siblingAtColumn(0));
    if (row < 0) return;
    QAccessibleStateChangeEvent event(view, changed);
    // The event is sent for the view, with the row number naming the child it concerns.
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

void announceShownRowStates(QAbstractItemView* view, const QModelIndex& topLeft,
                            const QModelIndex& bottomRight, const QAccessible::State& changed) {
    if (!QAccessible::isActive() || !topLeft.isValid()) return;
    const QModelIndex parent = topLeft.parent();
    const int first = topLeft.row(), last = bottomRight.row();
    const QRect shown = view->viewport()->rect();
    const int x = shown.width() / 2;
    // Walks down the visible area instead of through the changed range, so the cost depends on
    // what is on screen: with rows 30 pixels high in a 300 pixel viewport, about ten lookups even
    // if 10,000 rows changed.
    for (int y = shown.top(); y <= shown.bottom();) {
        const QModelIndex at = view->indexAt(QPoint(x, y)).siblingAtColumn(0);
        const QRect rect = at.isValid() ? view->visualRect(at) : QRect();
        // A rectangle ending above y would move the walk backwards, so it is treated like a gap
        // and y still advances.
        if (!at.isValid() || rect.bottom() < y) {
            y += 4;  // a gap between rows, or a header strip
            continue;
        }
        // Row numbers count within one parent, so in a tree the parent must match as well as the
        // range.
        if (at.parent() == parent && at.row() >= first && at.row() <= last)
            announceRowState(view, at, changed);
        y = rect.bottom() + 1;
    }
}

}  // namespace vantorra
