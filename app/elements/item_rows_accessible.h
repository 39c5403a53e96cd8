#pragma once

#include <QAccessibleWidget>
#include <QHash>
#include <QModelIndex>
#include <functional>
#include <memory>

class QAbstractItemView;

namespace vantorra {

// The action of rows that open and close in place (Qt names no such action).
inline QString expandAction() {
    return QStringLiteral("Expand or collapse");
}

// What a view makes of its rows for assistive tools: extra state (expandable, expanded), the
// action names a row offers and what running one does.
struct RowBehaviour {
    std::function<void(const QModelIndex&, QAccessible::State&)> state;
    std::function<QStringList(const QModelIndex&)> actions;
    std::function<void(const QModelIndex&, const QString&)> run;
};

// Accessible face of an item view whose rows are painted: every shown row is a child, named by
// Qt::AccessibleTextRole, checkable through Qt::CheckStateRole, with the actions its view gives
// it. Qt's own cells only offer a "Toggle" that selects, which does nothing in these views.
class ItemRowsAccessible : public QAccessibleWidget {
public:
    ItemRowsAccessible(QAbstractItemView* view, QAccessible::Role rowRole, RowBehaviour behaviour);
    ~ItemRowsAccessible() override;
    QAbstractItemView* view() const;

    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Shown rows, top to bottom (a tree's open branches included).
    const QModelIndexList& rows() const;
    int rowOf(const QModelIndex& index) const;
    const RowBehaviour& behaviour() const { return _behaviour; }
    QAccessible::Role rowRole() const { return _rowRole; }
    // Rows came or went: cached children are dropped.
    void invalidate() const;

private:
    void _drop() const;

    QAccessible::Role _rowRole;
    RowBehaviour _behaviour;
    mutable QHash<int, QAccessible::Id> _ids;
    mutable QModelIndexList _rows;
    mutable bool _rowsValid = false;
    void _watchModel() const;
    // Owns the connections that drop stale rows; made again when the view gets another model.
    mutable std::unique_ptr<QObject> _watch;
    mutable QAbstractItemModel* _watched = nullptr;
};

// Tells assistive tools that `index`'s row in `view` changed state (ticked, expanded...).
void announceRowState(QAbstractItemView* view, const QModelIndex& index,
                      const QAccessible::State& changed);
// The same for the rows `topLeft`..`bottomRight` (one parent), but only those on screen: a
// change to a hundred thousand rows at once is said for the rows a reader can be on.
void announceShownRowStates(QAbstractItemView* view, const QModelIndex& topLeft,
                            const QModelIndex& bottomRight, const QAccessible::State& changed);

}  // namespace vantorra
