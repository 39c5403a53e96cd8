/*
 * Paints a rounded, bordered surface and reads the theme at each paint, so a theme change needs
 * only a repaint.
 */
#include "features/visualize/content_panel.h"

#include "theme/app_theme.h"

#include <QPainter>

namespace vantorra::detail {

ContentPanel::ContentPanel(QWidget* parent) : QWidget(parent) {
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

void ContentPanel::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.line, 1));
    p.setBrush(t.surface);
    // Half a unit in on each side, the 1-wide border is not cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

}  // namespace vantorra::detail
