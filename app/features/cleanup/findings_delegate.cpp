/*
 * Paints the header and finding rows of the list, tells the view how tall they are and turns mouse
 * releases into signals or tick requests. Header geometry comes from headerLayout() for both
 * paint() and editorEvent(), so the drawn button and the clickable one are the same rectangle.
 * setRowWidth() has to run before sizeHint() can estimate wrapped lines; until then every finding
 * counts as one line. Clicks on a header leave as signals, while a click on a check box goes
 * straight to the model.
 */
#include "features/cleanup/findings_delegate.h"

#include "elements/badge.h"
#include "elements/core_text.h"
#include "elements/finding_card.h"
#include "elements/item_rows_accessible.h"
#include "features/cleanup/findings_model.h"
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

namespace vantorra::detail {

namespace {

using Kind = FindingsModel::EntryKind;

// Used both to measure the button and to draw it, so its rectangle fits the translated text. The
// context is named by hand because a free function has no tr() of its own.
QString selectAllText() {
    return QCoreApplication::translate("vantorra::FindingsListView", "Select all");
}
QString selectedBadge(int k) {
    return QCoreApplication::translate("vantorra::FindingsListView", "%1 selected").arg(k);
}
// Reads everything through model roles, such as "12 · 3 GB", and adds the disk note only when the
// model returns one. headerLayout() measures this same string, so both must keep using this
// function.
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
    if (FindingsModel::kindOf(index) == Kind::header) return {200, kGap + kHeaderH};
    // Sized from the explanation's length, not its laid-out text: a hundred thousand rows are
    // measured whenever a group opens. The card elides what a short guess leaves no room for.
    int lines = 1;
    const auto* model = qobject_cast<const FindingsModel*>(index.model());
    // Rows and entries match one to one, so the row number indexes entries() directly. The width
    // check also guards the division below.
    if (model && _charsPerLine > 0) {
        const auto& entry = model->entries()[static_cast<size_t>(index.row())];
        const auto chars = static_cast<int>(model->explanationLength(entry.item));
        // Rounds up to whole lines: 130 characters at 60 per line give (130 + 59) / 60 = 3.
        lines = (chars + _charsPerLine - 1) / _charsPerLine;
    }
    return {200, kGap + FindingCard::cardHeight(lines)};
}

bool FindingsDelegate::setRowWidth(int width) {
    // The result tells the view whether row heights may have changed; an unchanged width spares it
    // a new layout of all rows.
    if (width == _rowWidth) return false;
    _rowWidth = width;
    // The average advance of ordinary explanation text; each wrapped line loses about half a
    // word at its end.
    static const QString sample = QStringLiteral(
        "Application cache for \"someapp\". Apps regenerate this on demand. Last changed 1y ago.");
    const QFontMetricsF fm(AppTheme::current().font(TextStyle::bodySmall));
    const qreal average = fm.horizontalAdvance(sample) / static_cast<qreal>(sample.size());
    // Taking 4 characters off covers the wrapping loss: 600 pixels of text at an average of 6 give
    // 100, less 4 is 96. The lower bound of 1 keeps a very narrow list from producing a zero or
    // negative divisor in sizeHint().
    _charsPerLine = std::max(1, static_cast<int>(FindingCard::textWidth(width) / average) - 4);
    return true;
}

// Places chevron, icon, label and badge from the left edge and the summary and button from the
// right. The badge and the button stay null rectangles when the group has no ticked or no allowed
// items. Being static and fed only by the row rectangle and the index, it gives the same answer
// for drawing and for clicks.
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
    // The button sits to the left of the summary, so the summary rectangle has to be set first.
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
    if (FindingsModel::kindOf(index) == Kind::item) {
        const auto* model = qobject_cast<const FindingsModel*>(index.model());
        const auto item = model ? model->itemAt(index) : nullptr;
        // Without a FindingsModel behind the index there is no finding to draw, and the row stays
        // blank.
        if (!item) return;
        const auto& entry = model->entries()[static_cast<size_t>(index.row())];
        // Leaves the same gap at the top that sizeHint() added to the height, so the card gets
        // exactly its cardHeight().
        FindingCard::paint(*p, option.rect.adjusted(0, kGap, 0, 0), *item,
                           model->explanation(entry.item), hovered, focused);
        return;
    }
    // The view uses one painter for all rows, so pen, brush, font and render hint must be put back
    // before the next row is drawn.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect.adjusted(0, kGap, 0, 0);
    const HeaderLayout l = headerLayout(option.rect, index);
    QColor bg = t.surfaceRaised;
    if (hovered) bg = t.accentTint;
    p->setPen(QPen(focused ? t.primary : t.line, focused ? 1.5 : 1.0));
    p->setBrush(bg);
    // The half pixel inset puts a one pixel outline on pixel centres, which keeps it sharp with
    // antialiasing on.
    p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const bool expanded = index.data(FindingsModel::ExpandedRole).toBool();
    p->drawPixmap(l.chevron, cardpaint::icon(static_cast<int>(expanded ? IconName::chevronDown
                                                                       : IconName::chevronRight),
                                             t.textSecondary, 18));
    p->drawPixmap(
        l.icon,
        cardpaint::icon(static_cast<int>(icons::categoryIcon(FindingsModel::categoryOf(index))),
                        QColor::fromRgb(tokens::categoryAccent), 20));
    p->setFont(t.font(TextStyle::titleSmall));
    p->setPen(t.text);
    p->drawText(l.label, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    const int k = index.data(FindingsModel::SelectedInGroupRole).toInt();
    if (k > 0) Badge2::paint(*p, l.badge, selectedBadge(k), tokens::accentStrong.pick(false), true);
    if (!l.selectAll.isNull()) {
        // The style option only says that the row is hovered, so the cursor position decides
        // whether the button itself lights up. Without a widget, the point (-1, -1) stands for no
        // mouse.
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
    // Only the release of the left button acts. Returning false leaves other events to the view's
    // default handling.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const QPoint pos = mouse->position().toPoint();
    if (pos.y() < option.rect.top() + kGap) return true;  // the gap between rows
    if (FindingsModel::kindOf(index) == Kind::header) {
        const HeaderLayout l = headerLayout(option.rect, index);
        // The button is tested first because it lies inside the header; a click anywhere else on
        // the header opens or closes the group.
        if (!l.selectAll.isNull() && l.selectAll.contains(pos))
            Q_EMIT groupSelectAll(FindingsModel::categoryOf(index));
        else
            Q_EMIT headerToggled(FindingsModel::categoryOf(index));
        return true;
    }
    auto* findings = qobject_cast<FindingsModel*>(model);
    const auto item = findings ? findings->itemAt(index) : nullptr;
    // The check rectangle is taken from the same gap-adjusted card as in paint(), then widened by
    // 4 pixels on each side, so a box of 20 by 20 takes clicks over 28 by 28.
    if (item && FindingCard::checkRect(option.rect.adjusted(0, kGap, 0, 0))
                    .adjusted(-4, -4, 4, 4)
                    .contains(pos))
        findings->requestToggle(item, !item->selected);
    // Clicks elsewhere on a card are consumed without changing the tick.
    return true;
}

}  // namespace vantorra::detail
