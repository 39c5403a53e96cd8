#include "features/cleanup/findings_list.h"

#include "elements/badge.h"
#include "elements/core_text.h"
#include "elements/finding_card.h"
#include "elements/item_rows_accessible.h"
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
namespace detail {

namespace {

using Kind = FindingsModel::EntryKind;

Kind kindOf(const QModelIndex& index) {
    return static_cast<Kind>(index.data(FindingsModel::KindRole).toInt());
}
ClutterCategory categoryOf(const QModelIndex& index) {
    return static_cast<ClutterCategory>(index.data(FindingsModel::CategoryRole).toInt());
}
QString selectAllText() {
    return QCoreApplication::translate("vantorra::FindingsListView", "Select all");
}
QString selectedBadge(int k) {
    return QCoreApplication::translate("vantorra::FindingsListView", "%1 selected").arg(k);
}
QString summaryText(const QModelIndex& index) {
    const QString text = QStringLiteral("%1 · %2").arg(
        QString::fromStdString(Format::count(index.data(FindingsModel::CountRole).toInt())),
        QString::fromStdString(Format::bytes(index.data(FindingsModel::BytesRole).toLongLong())));
    const QString note = index.data(FindingsModel::DiskNoteRole).toString();
    return note.isEmpty() ? text : text + QStringLiteral(" · ") + note;
}

}  // namespace

FindingsDelegate::FindingsDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize FindingsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    if (kindOf(index) == Kind::header) return {200, kGap + kHeaderH};
    // Sized from the explanation's length, not its laid-out text: a hundred thousand rows are
    // measured whenever a group opens. The card elides what a short guess leaves no room for.
    int lines = 1;
    const auto* model = qobject_cast<const FindingsModel*>(index.model());
    if (model && _charsPerLine > 0) {
        const auto& entry = model->entries()[static_cast<size_t>(index.row())];
        const auto chars = static_cast<int>(model->explanationLength(entry.item));
        lines = (chars + _charsPerLine - 1) / _charsPerLine;
    }
    return {200, kGap + FindingCard::cardHeight(lines)};
}

bool FindingsDelegate::setRowWidth(int width) {
    if (width == _rowWidth) return false;
    _rowWidth = width;
    // The average advance of ordinary explanation text; each wrapped line loses about half a
    // word at its end.
    static const QString sample = QStringLiteral(
        "Application cache for \"someapp\". Apps regenerate this on demand. Last changed 1y ago.");
    const QFontMetricsF fm(AppTheme::current().font(TextStyle::bodySmall));
    const qreal average = fm.horizontalAdvance(sample) / static_cast<qreal>(sample.size());
    _charsPerLine = std::max(1, static_cast<int>(FindingCard::textWidth(width) / average) - 4);
    return true;
}

HeaderLayout FindingsDelegate::headerLayout(const QRect& rowRect, const QModelIndex& index) {
    const AppTheme& t = AppTheme::current();
    const QRect r = rowRect.adjusted(0, kGap, 0, 0);
    const int cy = r.center().y();
    HeaderLayout l;
    l.chevron = QRect(r.left() + 12, cy - 9, 18, 18);
    l.icon = QRect(l.chevron.right() + 8, cy - 10, 20, 20);
    const QFontMetrics title(t.font(TextStyle::titleSmall));
    const QString label = index.data(Qt::DisplayRole).toString();
    l.label = QRect(l.icon.right() + 10, r.top(), title.horizontalAdvance(label) + 2, r.height());
    const int k = index.data(FindingsModel::SelectedInGroupRole).toInt();
    if (k > 0) {
        const QSize s = Badge2::sizeFor(selectedBadge(k));
        l.badge = QRect(QPoint(l.label.right() + 10, cy - s.height() / 2), s);
    }
    const QFontMetrics muted(t.font(TextStyle::bodySmall));
    const int sw = muted.horizontalAdvance(summaryText(index)) + 2;
    l.summary = QRect(r.right() - 14 - sw, r.top(), sw, r.height());
    if (index.data(FindingsModel::HasAllowedRole).toBool()) {
        const QFontMetrics button(t.font(TextStyle::labelLarge));
        const int bw = button.horizontalAdvance(selectAllText()) + 20;
        l.selectAll = QRect(l.summary.left() - 12 - bw, cy - 14, bw, 28);
    }
    return l;
}

void FindingsDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const AppTheme& t = AppTheme::current();
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    if (kindOf(index) == Kind::item) {
        const auto* model = qobject_cast<const FindingsModel*>(index.model());
        const auto item = model ? model->itemAt(index) : nullptr;
        if (!item) return;
        const auto& entry = model->entries()[static_cast<size_t>(index.row())];
        FindingCard::paint(*p, option.rect.adjusted(0, kGap, 0, 0), *item,
                           model->explanation(entry.item), hovered, focused);
        return;
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(0, kGap, 0, 0);
    const HeaderLayout l = headerLayout(option.rect, index);
    QColor bg = t.surfaceRaised;
    if (hovered) bg = t.accentTint;
    p->setPen(QPen(focused ? t.primary : t.line, focused ? 1.5 : 1.0));
    p->setBrush(bg);
    p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const bool expanded = index.data(FindingsModel::ExpandedRole).toBool();
    p->drawPixmap(l.chevron, cardpaint::icon(static_cast<int>(expanded ? IconName::chevronDown
                                                                       : IconName::chevronRight),
                                             t.textSecondary, 18));
    p->drawPixmap(l.icon, cardpaint::icon(static_cast<int>(icons::categoryIcon(categoryOf(index))),
                                          QColor::fromRgb(tokens::categoryAccent), 20));
    p->setFont(t.font(TextStyle::titleSmall));
    p->setPen(t.text);
    p->drawText(l.label, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    const int k = index.data(FindingsModel::SelectedInGroupRole).toInt();
    if (k > 0) Badge2::paint(*p, l.badge, selectedBadge(k), tokens::accentStrong.pick(false), true);
    if (!l.selectAll.isNull()) {
        const QPoint mouse =
            option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1);
        if (hovered && l.selectAll.contains(mouse)) {
            p->setPen(Qt::NoPen);
            p->setBrush(t.accentTint);
            p->drawRoundedRect(l.selectAll, 8, 8);
        }
        p->setFont(t.font(TextStyle::labelLarge));
        p->setPen(t.accentStrong);
        p->drawText(l.selectAll, Qt::AlignCenter, selectAllText());
    }
    p->setFont(t.font(TextStyle::bodySmall));
    p->setPen(t.textMuted);
    p->drawText(l.summary, Qt::AlignRight | Qt::AlignVCenter, summaryText(index));
    p->restore();
}

bool FindingsDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonDblClick)
        return true;  // a double click is two clicks, not an edit
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint pos = mouse->position().toPoint();
    if (pos.y() < option.rect.top() + kGap) return true;  // the gap between rows
    if (kindOf(index) == Kind::header) {
        const HeaderLayout l = headerLayout(option.rect, index);
        if (!l.selectAll.isNull() && l.selectAll.contains(pos))
            Q_EMIT groupSelectAll(categoryOf(index));
        else
            Q_EMIT headerToggled(categoryOf(index));
        return true;
    }
    auto* findings = qobject_cast<FindingsModel*>(model);
    const auto item = findings ? findings->itemAt(index) : nullptr;
    if (item && FindingCard::checkRect(option.rect.adjusted(0, kGap, 0, 0))
                    .adjusted(-4, -4, 4, 4)
                    .contains(pos))
        findings->requestToggle(item, !item->selected);
    return true;
}

}  // namespace detail

// ---- view

namespace {

// Rows for assistive tools: "Toggle" on a finding ticks it, "Expand or collapse" on a group
// header opens or closes the group, each as a click does.
QAccessibleInterface* findingsAccessibleFactory(const QString& key, QObject* object) {
    if (key != QLatin1String("vantorra::FindingsListView") || !object) return nullptr;
    auto* view = static_cast<FindingsListView*>(object);
    RowBehaviour rows;
    rows.state = [](const QModelIndex& index, QAccessible::State& s) {
        if (detail::kindOf(index) != detail::Kind::header) return;
        s.expandable = true;
        s.expanded = index.data(FindingsModel::ExpandedRole).toBool();
    };
    rows.actions = [](const QModelIndex& index) {
        if (detail::kindOf(index) == detail::Kind::header) return QStringList{expandAction()};
        if (index.flags() & Qt::ItemIsUserCheckable)
            return QStringList{QAccessibleActionInterface::toggleAction()};
        return QStringList{};
    };
    rows.run = [view](const QModelIndex& index, const QString&) {
        if (detail::kindOf(index) == detail::Kind::header) {
            Q_EMIT view->headerToggled(detail::categoryOf(index));
            return;
        }
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        view->model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    return new ItemRowsAccessible(view, QAccessible::ListItem, std::move(rows));
}

}  // namespace

FindingsListView::FindingsListView(FindingsModel* model, QWidget* parent)
    : QListView(parent), _model(model), _delegate(new detail::FindingsDelegate(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&findingsAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    setObjectName(QStringLiteral("findingsList"));
    setAccessibleName(tr("Findings"));
    setModel(model);
    setItemDelegate(_delegate);
    setUniformItemSizes(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    connect(model, &QAbstractItemModel::modelReset, this, [this] { _placeCard(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { _placeCard(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { _placeCard(); });
}

FindingCard* FindingsListView::currentCard() const {
    return _card.data();
}

QMenu* FindingsListView::openFindingMenu(const QModelIndex& index, const QPoint& globalPos) {
    const std::shared_ptr<PlanItem> item = _model->itemAt(index);
    if (!item) return nullptr;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAccessibleName(tr("Actions"));
    const KeepEntry folder = keepEntryFor(item->finding, true);
    QAction* one = menu->addAction(tr("Never suggest this again"));
    QAction* rule = menu->addAction(tr("Never suggest %1 in %2 again")
                                        .arg(coreText(clutterCategoryLabel(item->finding.category)),
                                             QString::fromStdString(folder.path)));
    connect(one, &QAction::triggered, this, [this, item] { Q_EMIT keepRequested(item, false); });
    connect(rule, &QAction::triggered, this, [this, item] { Q_EMIT keepRequested(item, true); });
    menu->popup(globalPos);
    return menu;
}

void FindingsListView::contextMenuEvent(QContextMenuEvent* event) {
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
                    if (current.data(FindingsModel::HasAllowedRole).toBool())
                        Q_EMIT groupSelectAll(category);
                    return;
                case Qt::Key_Return:
                case Qt::Key_Enter:
                    Q_EMIT headerToggled(category);
                    return;
                case Qt::Key_Right:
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
            if (item && item->verdict.allowed) _model->requestToggle(item, !item->selected);
            return;
        } else if (event->key() == Qt::Key_Left) {
            // Back to the group's header.
            const int header = _model->headerRow(category);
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
    QAccessible::State changed;
    changed.checked = roles.contains(Qt::CheckStateRole);
    changed.expanded = roles.contains(FindingsModel::ExpandedRole);
    if (changed.checked || changed.expanded)
        announceShownRowStates(this, topLeft, bottomRight, changed);
    if (_card && currentIndex().isValid() && currentIndex().row() >= topLeft.row() &&
        currentIndex().row() <= bottomRight.row())
        _card->refresh();
}

void FindingsListView::updateGeometries() {
    QListView::updateGeometries();
    if (_head) {
        // One scroll range over the head and the rows below it.
        const int rows = _model->rowCount() > 0 ? contentsSize().height() : 0;
        verticalScrollBar()->setRange(0, qMax(0, _headHeight + rows - viewport()->height()));
        _placeHead();
    }
    _placeCard();
}

void FindingsListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (_delegate->setRowWidth(viewport()->width())) scheduleDelayedItemsLayout();
    _layoutHead();
    _placeCard();
}

void FindingsListView::moveEvent(QMoveEvent* event) {
    QListView::moveEvent(event);
    _placeHead();
}

void FindingsListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    _placeHead();
    _placeCard();
}

void FindingsListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    QListView::scrollTo(index, hint);
    // Back at the first row (Home, Up), the head comes along when both fit.
    if (_head && index.isValid() && index.row() == 0 &&
        _headHeight + rectForIndex(index).bottom() < viewport()->height())
        verticalScrollBar()->setValue(0);
}

int FindingsListView::verticalOffset() const {
    // The rows start below the head.
    return QListView::verticalOffset() - _headHeight;
}

void FindingsListView::setHead(QWidget* head) {
    Q_ASSERT(!_head && head && parentWidget());
    _head = head;
    // The list's own range covers the rows alone and ours the head too: a scroll bar shown only
    // as needed would come and go between the two without end.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Same window: the head's controls keep their place in the focus chain.
    _headClip = new QWidget(parentWidget());
    _headClip->setObjectName(QStringLiteral("findingsHeadClip"));
    head->setParent(_headClip);
    head->installEventFilter(this);
    _headClip->installEventFilter(this);
    _headClip->raise();
    _headClip->show();
    head->show();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && _head && _head->isAncestorOf(now)) _revealInHead(now);
    });
    _layoutHead();
}

bool FindingsListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _head && event->type() == QEvent::LayoutRequest) {
        _layoutHead();
    } else if (watched == _headClip && event->type() == QEvent::Wheel) {
        // The head is part of the list: the wheel over it scrolls the list.
        QCoreApplication::sendEvent(viewport(), event);
        return true;
    }
    return QListView::eventFilter(watched, event);
}

void FindingsListView::_layoutHead() {
    if (!_head) return;
    const int width = viewport()->width();
    const int height =
        _head->hasHeightForWidth() ? _head->heightForWidth(width) : _head->sizeHint().height();
    _head->resize(width, qMax(height, _head->minimumSizeHint().height()));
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
    const int shown = qBound(0, _headHeight - scrolled, area.height());
    _headClip->setGeometry(area.left(), area.top(), area.width(), shown);
    _head->move(0, -scrolled);
}

void FindingsListView::_revealInHead(QWidget* widget) {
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
    if (_card) _card->setShowFocus(true);
}

void FindingsListView::focusOutEvent(QFocusEvent* event) {
    QListView::focusOutEvent(event);
    if (_card) _card->setShowFocus(false);
}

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
    QPointer<FindingsModel> model(_model);
    auto toggle = [model, item](bool value) {
        if (model) model->requestToggle(item, value);
    };
    if (!_card) {
        _card = new FindingCard(item, explanation, toggle, viewport());
        _card->setObjectName(QStringLiteral("currentFindingCard"));
        _card->setFocusPolicy(Qt::NoFocus);  // the list keeps the keyboard; Space ticks through it
    } else if (_card->item() != item) {
        _card->setItem(item, explanation, toggle);
    } else {
        _card->refresh();
    }
    _card->setShowFocus(hasFocus());
    _card->setGeometry(rect);
    _card->show();
}

}  // namespace vantorra
