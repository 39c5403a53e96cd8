/*
 * Shows the findings as painted rows, lays real widgets over them and turns keys, menus and
 * assistive actions into signals or model requests. _placeCard() keeps one FindingCard on the
 * current finding, and _placeHead() moves the head inside its clip; both run again after scrolling
 * and resizing. _headHeight ties the scroll range, verticalOffset() and the head's position
 * together, so these must change in step. The view does not open groups or tick whole groups
 * itself: it emits signals for that.
 */
#include "features/cleanup/findings_list.h"

#include "elements/badge.h"
#include "elements/core_text.h"
#include "elements/finding_card.h"
#include "elements/item_rows_accessible.h"
#include "features/cleanup/findings_delegate.h"
#include "models/keep_list.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/styles.h"
#include "util/format.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace vantorra {

// ---- view

namespace {

// Rows for assistive tools: "Toggle" on a finding ticks it, "Expand or collapse" on a group
// header opens or closes the group, each as a click does.
QAccessibleInterface* findingsAccessibleFactory(const QString& key, QObject* object) {
    // Qt offers class names to the installed factories in turn, and null lets another one answer.
    // The name check is also what makes the cast below valid.
    if (key != QLatin1String("vantorra::FindingsListView") || !object) return nullptr;
    auto* view = static_cast<FindingsListView*>(object);
    RowBehaviour rows;
    rows.state = [](const QModelIndex& index, QAccessible::State& s) {
        if (FindingsModel::kindOf(index) != FindingsModel::EntryKind::header) return;
        s.expandable = true;
        s.expanded = index.data(FindingsModel::ExpandedRole).toBool();
    };
    rows.actions = [](const QModelIndex& index) {
        if (FindingsModel::kindOf(index) == FindingsModel::EntryKind::header)
            return QStringList{expandAction()};
        // The model sets this flag only on findings whose verdict allows ticking, so other
        // findings offer no action.
        if (index.flags() & Qt::ItemIsUserCheckable)
            return QStringList{QAccessibleActionInterface::toggleAction()};
        return QStringList{};
    };
    // The action name can be ignored because a row offers at most one action, fixed by its kind.
    rows.run = [view](const QModelIndex& index, const QString&) {
        if (FindingsModel::kindOf(index) == FindingsModel::EntryKind::header) {
            Q_EMIT view->headerToggled(FindingsModel::categoryOf(index));
            return;
        }
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Goes through setData(), which refuses a finding that is not allowed and hands the change
        // to the model's toggle callback.
        view->model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    return new ItemRowsAccessible(view, QAccessible::ListItem, std::move(rows));
}

}  // namespace

FindingsListView::FindingsListView(FindingsModel* model, QWidget* parent)
    : QListView(parent), _model(model), _delegate(new detail::FindingsDelegate(this)) {
    // Accessibility factories are global to the process, so the static runs the installation once
    // however many views are created.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&findingsAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("findingsList"));
    setAccessibleName(tr("Findings"));
    setModel(model);
    setItemDelegate(_delegate);
    // Finding heights depend on their explanation's line count, so the view may not reuse one
    // row's size for the others.
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Ticks take the place of selection here. The current row still moves with keys and clicks,
    // and it decides where the card goes.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setSpacing(0);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(styles::seeThrough(QStringLiteral("QListView#findingsList")));
    connect(_delegate, &detail::FindingsDelegate::headerToggled, this,
            &FindingsListView::headerToggled);
    connect(_delegate, &detail::FindingsDelegate::groupSelectAll, this,
            &FindingsListView::groupSelectAll);
    // Connected after setModel(), so the view's own handlers for these signals run first and the
    // card is placed against their result.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { _placeCard(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { _placeCard(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { _placeCard(); });
}

QMenu* FindingsListView::openFindingMenu(const QModelIndex& index, const QPoint& globalPos) {
    const std::shared_ptr<PlanItem> item = _model->itemAt(index);
    // Null for headers and invalid indexes, which therefore get no menu.
    if (!item) return nullptr;
    auto* menu = new QMenu(this);
    // The menu deletes itself on closing, and popup() below returns at once, so callers should not
    // keep the returned pointer for later.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(tr("Actions"));
    // The folder entry only supplies the path for the second label. The signal carries the item
    // and a flag, and the receiver has to derive its own entry.
    const KeepEntry folder = keepEntryFor(item->finding, true);
    QAction* one = menu->addAction(tr("Never suggest this again"));
    QAction* rule = menu->addAction(tr("Never suggest %1 in %2 again")
                                        .arg(coreText(clutterCategoryLabel(item->finding.category)),
                                             QString::fromStdString(folder.path)));
    // The captured shared pointer keeps the item alive if the model gets another plan while the
    // menu is open.
    connect(one, &QAction::triggered, this, [this, item] { Q_EMIT keepRequested(item, false); });
    connect(rule, &QAction::triggered, this, [this, item] { Q_EMIT keepRequested(item, true); });
    menu->popup(globalPos);
    return menu;
}

void FindingsListView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu key refers to the current row wherever the mouse happens to be, so index and
    // position both come from that row.
    const QModelIndex index = event->reason() == QContextMenuEvent::Keyboard
                                  ? currentIndex()
                                  : indexAt(viewport()->mapFromGlobal(event->globalPos()));
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard
                          ? viewport()->mapToGlobal(visualRect(index).center())
                          : event->globalPos();
    if (openFindingMenu(index, at)) event->accept();
}

void FindingsListView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const auto kind =
            static_cast<FindingsModel::EntryKind>(current.data(FindingsModel::KindRole).toInt());
        const auto category =
            static_cast<ClutterCategory>(current.data(FindingsModel::CategoryRole).toInt());
        if (kind == FindingsModel::EntryKind::header) {
            switch (event->key()) {
                case Qt::Key_Space:
                    // Space is consumed even when the group has no allowed item, so the base class
                    // never acts on it for a header.
                    if (current.data(FindingsModel::HasAllowedRole).toBool())
                        Q_EMIT groupSelectAll(category);
                    return;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    Q_EMIT headerToggled(category);
                    return;
                case Qt::Key_Right:
                    // Right only opens and Left only closes, unlike Enter, which does either. The
                    // key is swallowed when the group is already in that state.
                    if (!_model->isExpanded(category)) Q_EMIT headerToggled(category);
                    return;
                case Qt::Key_Left:
                    if (_model->isExpanded(category)) Q_EMIT headerToggled(category);
                    return;
                default:
                    break;
            }
        } else if (event->key() == Qt::Key_Space) {
            const auto item = _model->itemAt(current);
            // Findings that are not allowed swallow Space without a tick request.
            if (item && item->verdict.allowed) _model->requestToggle(item, !item->selected);
            return;
        } else if (event->key() == Qt::Key_Left) {
            // Back to the group's header.
            const int header = _model->headerRow(category);
            // Moves to the header without closing the group; a second Left, now on the header,
            // closes it.
            if (header >= 0) setCurrentIndex(_model->index(header));
            return;
        }
    }
    QListView::keyPressEvent(event);
}

void FindingsListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    _placeCard();
}

void FindingsListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // The flags say which states changed, not what they changed to.
    QAccessible::State changed;
    changed.checked = roles.contains(Qt::CheckStateRole);
    changed.expanded = roles.contains(FindingsModel::ExpandedRole);
    if (changed.checked || changed.expanded)
        announceShownRowStates(this, topLeft, bottomRight, changed);
    // The card is a widget of its own and does not repaint with the row beneath it, so it is
    // refreshed when the current row lies in the changed range, such as row 7 in 5 to 9.
    if (_card && currentIndex().isValid() && currentIndex().row() >= topLeft.row() &&
        currentIndex().row() <= bottomRight.row())
        _card->refresh();
}

void FindingsListView::updateGeometries() {
    // The base class sets a scroll range for the rows alone, so it must run before the range is
    // widened below.
    QListView::updateGeometries();
    if (_head) {
        // One scroll range over the head and the rows below it.
        const int rows = _model->rowCount() > 0 ? contentsSize().height() : 0;
        // A head of 200 and rows of 1000 in a viewport of 600 give a maximum of 600. With no rows,
        // a head taller than the viewport can still be scrolled.
        verticalScrollBar()->setRange(0, qMax(0, _headHeight + rows - viewport()->height()));
        _placeHead();
    }
    _placeCard();
}

void FindingsListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Wrapping depends on the width, so a new width asks for all row heights again; a change of
    // height alone does not.
    if (_delegate->setRowWidth(viewport()->width())) scheduleDelayedItemsLayout();
    _layoutHead();
    _placeCard();
}

void FindingsListView::moveEvent(QMoveEvent* event) {
    QListView::moveEvent(event);
    // The clip is the list's sibling, so it does not follow when the list moves. The card lives in
    // the viewport and does.
    _placeHead();
}

void FindingsListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    _placeHead();
    _placeCard();
}

void FindingsListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    // With a head of 200, a first row of 52 and a viewport of 600, the sum is 251 and the bar goes
    // to 0. A head of 700 would push the row out of view, so the base position stays.
    QListView::scrollTo(index, hint);
    // Back at the first row (Home, Up), the head comes along when both fit.
    if (_head && index.isValid() && index.row() == 0 &&
        _headHeight + rectForIndex(index).bottom() < viewport()->height())
        verticalScrollBar()->setValue(0);
}

// A smaller offset moves rows down: at scroll value 0 with a head of 200 the offset is -200 and
// the first row starts at y 200. At value 200 the rows start at the top edge.
int FindingsListView::verticalOffset() const {
    // The rows start below the head.
    return QListView::verticalOffset() - _headHeight;
}

void FindingsListView::setHead(QWidget* head) {
    // May be called once only, and the parent must exist because the clip is created in it.
    Q_ASSERT(!_head && head && parentWidget());
    _head = head;
    // The list's own range covers the rows alone and ours the head too: a scroll bar shown only
    // as needed would come and go between the two without end.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Same window: the head's controls keep their place in the focus chain.
    _headClip = new QWidget(parentWidget());
    _headClip->setObjectName(QStringLiteral("findingsHeadClip"));
    // Changing the parent hides a widget, hence the explicit show() below.
    head->setParent(_headClip);
    head->installEventFilter(this);
    _headClip->installEventFilter(this);
    _headClip->raise();
    _headClip->show();
    head->show();
    // Tab can reach a control that is scrolled out of sight, so focus moving into the head scrolls
    // it into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && _head && _head->isAncestorOf(now)) _revealInHead(now);
    });
    _layoutHead();
}

bool FindingsListView::eventFilter(QObject* watched, QEvent* event) {
    // The head asks for a new layout when its contents change size. The event is not consumed, so
    // the head still handles it.
    if (watched == _head && event->type() == QEvent::LayoutRequest) {
        _layoutHead();
    } else if (watched == _headClip && event->type() == QEvent::Wheel) {
        // The head is part of the list: the wheel over it scrolls the list.
        QCoreApplication::sendEvent(viewport(), event);
        // Consumed here, since the viewport has already had the event and the clip's parent should
        // not get it too.
        return true;
    }
    return QListView::eventFilter(watched, event);
}

void FindingsListView::_layoutHead() {
    if (!_head) return;
    const int width = viewport()->width();
    // Wrapped text makes a head taller as the list gets narrower, so its height is asked for at
    // the current width where it supports that.
    const int height =
        _head->hasHeightForWidth() ? _head->heightForWidth(width) : _head->sizeHint().height();
    _head->resize(width, qMax(height, _head->minimumSizeHint().height()));
    // The new height has to be stored before updateGeometries(), which reads it for the scroll
    // range. Doing this only on a real change keeps repeated layout passes from triggering one
    // another.
    if (_head->height() != _headHeight) {
        _headHeight = _head->height();
        updateGeometries();
        viewport()->update();
    }
    _placeHead();
}

void FindingsListView::_placeHead() {
    if (!_head) return;
    const int scrolled = verticalScrollBar()->value();
    const QRect area(mapToParent(viewport()->geometry().topLeft()), viewport()->size());
    // With a head of 200 scrolled by 150, the clip is 50 high and the head sits at -150, so its
    // last 50 pixels show. From 200 on the clip has no height and covers no rows.
    const int shown = qBound(0, _headHeight - scrolled, area.height());
    _headClip->setGeometry(area.left(), area.top(), area.width(), shown);
    _head->move(0, -scrolled);
}

void FindingsListView::_revealInHead(QWidget* widget) {
    // The head starts at scroll value 0, so positions inside it are scroll values too. A control
    // from 180 to 210 in a viewport of 200 moves the bar from 0 to 10.
    const int top = widget->mapTo(_head, QPoint(0, 0)).y();
    const int bottom = top + widget->height();
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
}

void FindingsListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    // The card never takes focus itself, so its focus frame has to follow the list's.
    if (_card) _card->setShowFocus(true);
}

void FindingsListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    if (_card) _card->setShowFocus(false);
}

// Brings the card in line with the current row, and is cheap to call again. It hides the card for
// a header, for no current row and for a row outside the viewport, keeping the widget for reuse.
void FindingsListView::_placeCard() {
    const QModelIndex current = currentIndex();
    const auto item = _model->itemAt(current);
    if (!item) {
        if (_card) _card->hide();
        return;
    }
    const QRect rect = visualRect(current).adjusted(0, detail::FindingsDelegate::kGap, 0, 0);
    if (!rect.isValid() || !viewport()->rect().intersects(rect)) {
        if (_card) _card->hide();
        return;
    }
    const auto& entry = _model->entries()[static_cast<size_t>(current.row())];
    const QString explanation = _model->explanation(entry.item);
    // The card keeps this callback and could outlive the model, so the model is held weakly and a
    // late tick does nothing.
    QPointer<FindingsModel> model(_model);
    auto toggle = [model, item](bool value) {
        if (model) model->requestToggle(item, value);
    };
    if (!_card) {
        _card = new FindingCard(item, explanation, toggle, viewport());
        _card->setObjectName(QStringLiteral("currentFindingCard"));
        _card->setFocusPolicy(Qt::NoFocus);  // the list keeps the keyboard; Space ticks through it
    } else if (_card->item() != item) {
        // The callback is bound to one item, so another item needs a new callback along with its
        // text.
        _card->setItem(item, explanation, toggle);
    } else {
        _card->refresh();
    }
    _card->setShowFocus(hasFocus());
    _card->setGeometry(rect);
    _card->show();
}

}  // namespace vantorra
