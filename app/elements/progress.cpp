/*
 * Paints two endless busy indicators, a turning arc and a gliding bar. In each, a looping
 * QVariantAnimation stores its value in a field and asks for a repaint, and paintEvent() derives
 * the picture from that field. The animations run only between showEvent() and hideEvent().
 */
#include "elements/progress.h"

#include "theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vantorra {

Spinner::Spinner(int size, QWidget* parent)
    : QWidget(parent), _size(size), _turn(new QVariantAnimation(this)) {
    setFixedSize(size, size);
    _turn->setStartValue(0.0);
    _turn->setEndValue(360.0);
    _turn->setDuration(900);
    _turn->setLoopCount(-1);
    connect(_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _angle = v.toReal();
        update();
    });
}

void Spinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _turn->start();
}

void Spinner::hideEvent(QHideEvent* event) {
    _turn->stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke is centred on the outline, so the circle is inset by a full pen width to stay
    // inside the widget. At size 16 the pen is 2 and the circle 12 across.
    const qreal pen = qMax(2.0, _size / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    QColor track = AppTheme::current().line;
    p.setPen(QPen(track, pen));
    p.drawEllipse(r);
    p.setPen(QPen(AppTheme::current().primary, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The minus
    // sign therefore turns the 100 degree arc clockwise: at _angle 90 it starts at six o'clock.
    p.drawArc(r, qRound(-_angle * 16), 100 * 16);
}

IndeterminateBar::IndeterminateBar(QWidget* parent)
    : QWidget(parent), _glide(new QVariantAnimation(this)) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    _glide->setStartValue(0.0);
    _glide->setEndValue(1.0);
    _glide->setDuration(1500);
    _glide->setLoopCount(-1);
    _glide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_glide, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _phase = v.toReal();
        update();
    });
}

void IndeterminateBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _glide->start();
}

void IndeterminateBar::hideEvent(QHideEvent* event) {
    _glide->stop();
    QWidget::hideEvent(event);
}

void IndeterminateBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal radius = height() / 2.0;
    p.setBrush(AppTheme::current().line);
    p.drawRoundedRect(rect(), radius, radius);
    // A segment a third of the track wide travels from beyond the left edge to beyond the right.
    const qreal w = width() * 0.32;
    // At width 200 the segment is 64 wide: x runs from -64 at phase 0 through 68 at 0.5 to 200 at
    // 1, so the loop restarts while it is out of sight.
    const qreal x = -w + (width() + w) * _phase;
    p.setClipRect(rect());
    p.setBrush(AppTheme::current().primary);
    p.drawRoundedRect(QRectF(x, 0, w, height()), radius, radius);
}

}  // namespace vantorra
