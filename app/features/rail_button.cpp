/*
 * Supplies the rail's destinations and paints each as a row whose selected look fades in and out.
 * setSelected() changes the logical state at once and then either runs the fade or jumps to its
 * end. The fade moves _selection between 0 and 1, and paintEvent() derives the background and text
 * colours from that value.
 */
#include "features/rail_button.h"

#include "elements/layout.h"
#include "elements/toggle_switch.h"
#include "features/app_shell.h"
#include "features/rail_row.h"
#include "theme/app_theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QVariantAnimation>

namespace vantorra {

namespace detail {

QList<NavItem> navItems() {
    // Made on each call: the labels are in the language installed at the time.
    return {
        {IconName::sparkles, QCoreApplication::translate("vantorra::AppShell", "Cleanup")},
        {IconName::dashboard, QCoreApplication::translate("vantorra::AppShell", "Visualize")},
        {IconName::history, QCoreApplication::translate("vantorra::AppShell", "History")},
        {IconName::settings, QCoreApplication::translate("vantorra::AppShell", "Settings")},
    };
}

RailButton::RailButton(const NavItem& item, QWidget* parent)
    : RailRow(parent), _item(item), _fade(new QVariantAnimation(this)) {
    useCheckableButtonAccessible(staticMetaObject.className());
    setText(item.label);
    setAccessibleName(item.label);
    setCheckable(true);
    _fade->setDuration(tokens::railAnimationMs);
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _selection = v.toReal();
        update();
    });
}

QSize RailButton::sizeHint() const {
    return {168, 40};
}

void RailButton::setSelected(bool selected) {
    // Set before the early return, so the checked state that assistive tools read is right even
    // when _selected does not change.
    setChecked(selected);
    if (selected == _selected) return;
    _selected = selected;
    _fade->stop();
    if (isVisible()) {
        // Starts from the current value, not from 0 or 1: a button deselected when its fade has
        // reached 0.4 goes from 0.4 back to 0 without a jump.
        _fade->setStartValue(_selection);
        _fade->setEndValue(selected ? 1.0 : 0.0);
        _fade->start();
    } else {
        // A hidden button has no fade to show, so it takes the end value directly.
        _selection = selected ? 1.0 : 0.0;
    }
    update();
}

void RailButton::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // During a fade the hover wash lies under the partly opaque selection; at 1 it is left out.
    if (hovered() && _selection < 1) paintHover(p);
    if (_selection > 0) {
        QColor bg = t.railSelected;
        // Scales the theme's own alpha: at _selection 0.5 the background has half its usual
        // opacity.
        bg.setAlphaF(bg.alphaF() * _selection);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
    paintFocusRing(p);
    QFont f = t.font(TextStyle::labelLarge);
    f.setWeight(_selected ? QFont::DemiBold : QFont::Medium);
    // The label starts at 12 + 20 + 12 = 44 pixels. The colour follows the fade, while the weight
    // above switches at once.
    paintIconAndLabel(p, _item.icon, 20, 12, 12, mix(t.textMuted, t.accentStrong, _selection), f,
                      _item.label);
}

}  // namespace detail

}  // namespace vantorra
