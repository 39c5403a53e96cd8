/*
 * Draws small pill labels two ways: as a widget that shows its own label, and through static calls
 * that let other painters draw the same pill without a widget. The widget's size hint and paint
 * event go through those static calls too, so both routes give the same shape. The tier chip only
 * works out its text and colour and leaves the drawing to its base class.
 */
#include "elements/badge.h"

#include "elements/core_text.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantorra {

namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 2;

QFont badgeFont() {
    return AppTheme::current().font(TextStyle::labelSmall);
}

}  // namespace

Badge2::Badge2(const QString& label, std::optional<QColor> color, bool filled, QWidget* parent)
    : QWidget(parent), _label(label), _color(color), _filled(filled) {
    // The pill is painted by hand, so the text has to be handed to screen readers separately;
    // setLabel() keeps the two in step.
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Badge2::setLabel(const QString& label) {
    if (label == _label) return;
    _label = label;
    setAccessibleName(label);
    // The width follows the text, so the layout has to ask for the size again before the repaint.
    updateGeometry();
    update();
}

QSize Badge2::sizeHint() const {
    return sizeFor(_label);
}

// Must use the same font and padding as paint(), or the text would not fit its pill: an advance of
// 40 pixels gives a width of 40 + 2 * 8 = 56.
QSize Badge2::sizeFor(const QString& label) {
    const QFontMetrics fm(badgeFont());
    return {fm.horizontalAdvance(label) + 2 * kPadX, fm.height() + 2 * kPadY};
}

void Badge2::paint(QPainter& p, const QRect& rect, const QString& label,
                   std::optional<QColor> color, bool filled) {
    const AppTheme& t = AppTheme::current();
    QColor ground, border, ink;
    // Filled without a colour falls back to the neutral look.
    if (filled && color) {
        ground = *color;
        ground.setAlphaF(t.isDark() ? 0.22 : 0.12);
        border = *color;
        border.setAlphaF(0.35);
        ink = *color;
    } else {
        ground = t.surfaceRaised;
        border = t.line;
        ink = t.textMuted;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A one-pixel pen straddles its path, so half a pixel of inset keeps the border sharp and
    // inside the rectangle.
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    p.setPen(QPen(border, 1));
    p.setBrush(ground);
    p.drawRoundedRect(r, radius, radius);
    p.setFont(badgeFont());
    p.setPen(ink);
    p.drawText(rect.adjusted(kPadX, 0, -kPadX, 0), Qt::AlignCenter, label);
    p.restore();
}

void Badge2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), _label, _color, _filled);
}

// Both helpers are static and work from the parameter, so they can run before the base class and
// _tier are set up.
TierChip::TierChip(RiskTier tier, QWidget* parent)
    : Badge2(text(tier), color(tier), true, parent), _tier(tier) {}

QString TierChip::text(RiskTier tier) {
    return QString::fromStdString(riskTierMark(tier)) + QStringLiteral("  ") +
           coreText(riskTierLabel(tier));
}

QColor TierChip::color(RiskTier tier) {
    return QColor::fromRgb(0xFF000000 | riskTierRgb(tier));
}

}  // namespace vantorra
