#pragma once

#include "features/cleanup/findings_model.h"

#include <QListView>
#include <QMenu>
#include <QPointer>
#include <functional>

namespace vantorra {

class FindingCard;
struct PlanItem;

namespace detail {
class FindingsDelegate;
}  // namespace detail

// The grouped findings list. Rows are painted, never one widget per finding; the current row
// also gets one real FindingCard on top, so keyboard and screen-reader users meet a real
// check box named "Select {name}". Space ticks the current card (or, on a group header,
// ticks the group's allowed items); Enter, Left and Right open and close groups.
class FindingsListView : public QListView {
    Q_OBJECT
public:
    explicit FindingsListView(FindingsModel* model, QWidget* parent = nullptr);
    // Widgets that sit above the rows and scroll with them as part of the list. They are kept in
    // a strip laid over the list's top, cut to what is in view, beside the list rather than in
    // it, so Tab still reaches them before the rows. Needs the list to have its parent already.
    void setHead(QWidget* head);
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

    // The menu of a finding's row: "Never suggest this again" for its path, or for what its
    // rule finds in its folder. Null on a group header. Owned by the view.
    QMenu* openFindingMenu(const QModelIndex& index, const QPoint& globalPos);

Q_SIGNALS:
    void headerToggled(ClutterCategory category);
    void groupSelectAll(ClutterCategory category);
    void keepRequested(const std::shared_ptr<vantorra::PlanItem>& item, bool wholeRule);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    int verticalOffset() const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _placeCard();
    void _layoutHead();
    void _placeHead();
    void _revealInHead(QWidget* widget);

    FindingsModel* _model;
    detail::FindingsDelegate* _delegate;
    QPointer<FindingCard> _card;
    QWidget* _head = nullptr;
    QWidget* _headClip = nullptr;
    int _headHeight = 0;
};

}  // namespace vantorra
