/*
 * Paints one row of the plan preview straight from the item behind it, without asking data(). The
 * size text is measured first, because its width decides how much room the path and the second
 * line get; the clock then follows the path as it was actually drawn.
 */
#include "features/cleanup/preview_row_delegate.h"

#include "elements/core_text.h"
#include "elements/finding_card.h"
#include "features/cleanup/preview_items_model.h"
#include "theme/app_theme.h"
#include "theme/icons.h"
#include "theme/tokens.h"
#include "util/format.h"
#include "util/text_util.h"

#include <QCoreApplication>
#include <QPainter>

namespace vantorra::detail {

void PreviewRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // Valid only while the view uses PreviewItemsModel directly: a proxy model in between would
    // make this cast wrong.
    const auto* model = static_cast<const detail::PreviewItemsModel*>(index.model());
    const auto& item = model->items()[static_cast<size_t>(index.row())];
    const Finding& f = item->finding;
    const AppTheme& t = AppTheme::current();
    p->save();
    const QRect r = option.rect;
    if (index.row() > 0) {
        p->setPen(t.line);
        p->drawLine(r.left() + 8, r.top(), r.right() - 8, r.top());
    }
    const QColor accent = QColor::fromRgb(tokens::categoryAccent);
    p->drawPixmap(QRect(r.left() + 8, r.center().y() - 10, 20, 20),
                  cardpaint::icon(static_cast<int>(icons::categoryIcon(f.category)), accent, 20));
    const QFont size = t.font(TextStyle::titleSmall);
    const QString sizeText = qs(Format::bytes(f.sizeBytes));
    const int sizeW = QFontMetrics(size).horizontalAdvance(sizeText) + 4;
    const int x = r.left() + 40;
    // What is left between the icon column and the size, with 12 pixels of margin and 12 of gap.
    // For a row from 0 to 599 and a size 60 wide that is 599 - 12 - 60 - 12 - 40 = 475, or 453
    // once the clock takes its 22.
    int w = r.right() - 12 - sizeW - 12 - x;
    const QFont pathFont = t.font(TextStyle::bodyMedium);
    const QFontMetrics pm(pathFont);
    if (f.containsRecentFiles) w -= 22;
    const QString path = pm.elidedText(qs(f.path), Qt::ElideMiddle, qMax(40, w));
    p->setFont(pathFont);
    p->setPen(t.text);
    const QRect pathRect(x, r.top() + 8, qMax(40, w), 20);
    p->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter, path);
    if (f.containsRecentFiles) {
        // Measured on the shortened path, so the clock sits 6 pixels after the last visible
        // character.
        const int px = x + pm.horizontalAdvance(path) + 6;
        p->drawPixmap(
            QRect(px, pathRect.center().y() - 8, 16, 16),
            cardpaint::icon(static_cast<int>(IconName::clock), tokens::warning.pick(false), 16));
    }
    p->setFont(t.font(TextStyle::bodySmall));
    p->setPen(t.textMuted);
    p->drawText(
        QRect(x, r.top() + 28, qMax(40, w), 18), Qt::AlignLeft | Qt::AlignVCenter,
        QCoreApplication::translate("vantorra::PreviewDialog", "%1 · %2 files")
            .arg(coreText(clutterCategoryLabel(f.category)), qs(Format::count(f.fileCount))));
    p->setFont(size);
    p->setPen(t.text);
    p->drawText(QRect(r.right() - 12 - sizeW, r.top(), sizeW, r.height()),
                Qt::AlignRight | Qt::AlignVCenter, sizeText);
    p->restore();
}

}  // namespace vantorra::detail
