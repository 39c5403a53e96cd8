/*
 * Paints each row straight from the model's roles, so no row needs a widget of its own. Places are
 * worked out from the right edge inwards: size text, then bar, and the path gets what is left
 * after the icon. Icons come from a cache in the delegate, because paint runs again for the
 * visible rows at each repaint.
 */
#include "features/history/batch_item_delegate.h"

#include "elements/size_bar.h"
#include "features/history/batch_item_model.h"
#include "theme/app_theme.h"
#include "theme/icons.h"

#include <QPainter>

namespace vantorra::detail {

namespace {

// Fixed widths keep the bars and sizes lined up down the list, however long the paths are.
constexpr int barWidth = 120;
constexpr int sizeColumn = 76;

}  // namespace

void BatchItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    const AppTheme& t = AppTheme::current();
    // The view uses the same painter for its other rows, so the pen, brush, font and hint set here
    // must be put back at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    if ((option.state & QStyle::State_MouseOver) || focused) {
        p->setPen(Qt::NoPen);
        p->setBrush(AppTheme::current().hoverWash);
        p->drawRoundedRect(QRectF(r).adjusted(0, 1, 0, -1), 8, 8);
    }
    if (focused) {
        p->setPen(QPen(t.primary, 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(QRectF(r).adjusted(1, 2, -1, -2), 8, 8);
    }
    const int iconSize = 18;
    const auto category =
        static_cast<ClutterCategory>(index.data(BatchItemModel::CategoryRole).toInt());
    p->drawPixmap(r.left() + 8, r.center().y() - iconSize / 2 + 1,
                  _icon(category, t.primary, iconSize, p));

    const int right = r.right() - 8;
    // For a row 600 wide at left 0, right is 591, since QRect::right is the last pixel inside. The
    // size then starts at 515, the bar at 379, and the path runs from 38 for 325 pixels.
    const QRect sizeRect(right - sizeColumn, r.top(), sizeColumn, r.height());
    const QRect barRect(sizeRect.left() - 16 - barWidth, r.center().y() - 2, barWidth, 6);
    const QRect pathRect(r.left() + 8 + iconSize + 12, r.top(),
                         barRect.left() - 16 - (r.left() + 8 + iconSize + 12), r.height());

    QFont font = t.font(TextStyle::bodyMedium);
    p->setFont(font);
    p->setPen(t.text);
    const QString path = index.data(Qt::DisplayRole).toString();
    p->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(font).elidedText(path, Qt::ElideMiddle, pathRect.width()));

    SizeBar::paint(*p, barRect, index.data(BatchItemModel::FractionRole).toDouble());

    QFont sizeFont = t.font(TextStyle::labelMedium);
    p->setFont(sizeFont);
    p->setPen(t.textMuted);
    p->drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter,
                index.data(BatchItemModel::SizeTextRole).toString());
    p->restore();
}

QPixmap BatchItemDelegate::_icon(ClutterCategory category, const QColor& color, int size,
                                 QPainter* p) const {
    const qreal dpr = p->device() ? p->device()->devicePixelRatioF() : 1.0;
    // With colour and pixel ratio in the key, a new theme or another screen gets a fresh picture
    // instead of an old one. The size is not in the key, so callers must keep to one size, as
    // paint does with 18.
    const QString key =
        QStringLiteral("%1/%2/%3").arg(static_cast<int>(category)).arg(color.rgba()).arg(dpr);
    auto it = _cache.find(key);
    if (it == _cache.end())
        it = _cache.insert(key, icons::pixmap(icons::categoryIcon(category), color, size, dpr));
    return *it;
}

}  // namespace vantorra::detail
