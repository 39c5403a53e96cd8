/*
 * Paints the normal combo box first and then a chevron on top, in a fainter colour when disabled.
 */
#include "features/settings/drop_down.h"

#include "theme/app_theme.h"
#include "theme/icons.h"

#include <QPainter>

namespace vantorra::detail {

void DropDown::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter p(this);
    const int size = 16;
    const QColor color = isEnabled() ? AppTheme::current().textMuted : AppTheme::current().line;
    // Leaves 12 pixels on the right: at a width of 200 the chevron starts at x = 172.
    p.drawPixmap(width() - size - 12, (height() - size) / 2,
                 icons::pixmap(IconName::chevronDown, color, size, devicePixelRatioF()));
}

}  // namespace vantorra::detail
