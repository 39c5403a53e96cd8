/*
 * Holds the hover state and the painting steps that the rail's rows share. The enter and leave
 * events set the flag and request a repaint; subclasses call the paint helpers from their own
 * paintEvent() in the order they want the layers.
 */
#include "features/rail_row.h"

#include "elements/layout.h"
#include "theme/app_theme.h"

#include <QPainter>

namespace vantorra {

namespace detail {

RailRow::RailRow(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Colours are looked up while painting, so a repaint is enough to take on a new theme.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

void RailRow::enterEvent(QEnterEvent*) {
    _hover = true;
    update();
}

void RailRow::leaveEvent(QEvent*) {
    _hover = false;
    update();
}

void RailRow::paintHover(QPainter& p) const {
    p.setPen(Qt::NoPen);
    p.setBrush(AppTheme::current().hoverWash);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

void RailRow::paintFocusRing(QPainter& p) const {
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange)) return;
    p.setPen(QPen(AppTheme::current().primary, 1.5));
    p.setBrush(Qt::NoBrush);
    // The 1.5 pixel pen reaches 0.75 to each side of its path, so an inset of 1 keeps the ring
    // inside the widget. The radius shrinks from 10 to 9 to match.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
}

void RailRow::paintIconAndLabel(QPainter& p, IconName icon, int iconSize, int inset, int gap,
                                const QColor& color, const QFont& font,
                                const QString& label) const {
    // Centres the icon vertically: 20 pixels in a 40 pixel row start at y = 10.
    p.drawPixmap(inset, (height() - iconSize) / 2,
                 icons::pixmap(icon, color, iconSize, devicePixelRatioF()));
    p.setFont(font);
    p.setPen(color);
    const int textX = inset + iconSize + gap;
    p.drawText(QRect(textX, 0, width() - textX, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

}  // namespace detail

}  // namespace vantorra
