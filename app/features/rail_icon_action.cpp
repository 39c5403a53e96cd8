/*
 * Paints a rail row whose icon and label can be replaced at run time. setAction() stores both and
 * asks for a repaint, and paintEvent() reads the label back through text().
 */
#include "features/rail_icon_action.h"

#include "elements/layout.h"
#include "features/rail_row.h"
#include "theme/app_theme.h"

#include <QPainter>

namespace vantorra {

namespace detail {

RailIconAction::RailIconAction(QWidget* parent) : RailRow(parent) {}

void RailIconAction::setAction(IconName icon, const QString& label) {
    _icon = icon;
    setText(label);
    setAccessibleName(label);
    update();
}

QSize RailIconAction::sizeHint() const {
    return {168, 36};
}

void RailIconAction::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered()) paintHover(p);
    paintFocusRing(p);
    QFont f = t.font(TextStyle::bodyMedium);
    f.setWeight(QFont::Medium);
    // The icon's centre is at 13 + 9 = 22 pixels, the same as RailButton's 12 + 10, so the icons
    // line up down the rail.
    paintIconAndLabel(p, _icon, 18, 13, 11, t.textMuted, f, text());
}

}  // namespace detail

}  // namespace vantorra
