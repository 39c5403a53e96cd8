/*
 * Draws a thin bar for a share of a whole: a rounded track with a gradient fill from the left. The
 * static paint() does all the drawing, so the widget and item delegates look the same, and
 * shownFraction() first turns the input into a usable width.
 */
#include "elements/size_bar.h"

#include "theme/app_theme.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace vantorra {

SizeBar::SizeBar(double fraction, QWidget* parent) : QWidget(parent), _fraction(fraction) {
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SizeBar::setFraction(double fraction) {
    if (fraction == _fraction) return;
    _fraction = fraction;
    update();
}

double SizeBar::shownFraction(double fraction) {
    // NaN is replaced first because std::clamp would pass it through. So 1.7 gives 1, while -0.2
    // and NaN become 0 and then 0.008.
    if (std::isnan(fraction)) fraction = 0;
    fraction = std::clamp(fraction, 0.0, 1.0);
    return fraction == 0 ? kMinimumFraction : fraction;
}

void SizeBar::paint(QPainter& p, const QRect& rect, double fraction) {
    const AppTheme& t = AppTheme::current();
    const qreal h = std::min<qreal>(kHeight, rect.height());
    const QRectF track(rect.left(), rect.top() + (rect.height() - h) / 2, rect.width(), h);
    const qreal radius = h / 2;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.line);
    p.drawRoundedRect(track, radius, radius);
    QRectF fill = track;
    fill.setWidth(track.width() * shownFraction(fraction));
    QLinearGradient g(fill.topLeft(), fill.topRight());
    g.setColorAt(0, QColor::fromRgb(tokens::markGradientStart));
    g.setColorAt(1, QColor::fromRgb(tokens::markGradientEnd));
    p.setBrush(g);
    p.drawRoundedRect(fill, radius, radius);
    p.restore();
}

void SizeBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), _fraction);
}

}  // namespace vantorra
