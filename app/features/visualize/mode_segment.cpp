/*
 * Draws a checkable segment by hand, with its background and text colour driven by a fill between
 * 0 and 1. setCurrent() sets the checked state and moves the fill, by a fade whose steps each
 * repaint or at once when hidden; paintEvent() only reads the result.
 */
#include "features/visualize/mode_segment.h"

#include "elements/layout.h"
#include "elements/toggle_switch.h"
#include "theme/app_theme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace vantorra {

namespace detail {

ModeSegment::ModeSegment(IconName icon, const QString& label, QWidget* parent)
    : QAbstractButton(parent), _icon(icon), _fade(new QVariantAnimation(this)) {
    useCheckableButtonAccessible(staticMetaObject.className());
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    _fade->setDuration(tokens::themeAnimationMs);
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    connect(_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _fill = v.toReal();
        update();
    });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

QSize ModeSegment::sizeHint() const {
    QFont f = AppTheme::current().font(TextStyle::labelMedium);
    // Padding 12, icon 16, gap 6, the label, padding 12: a label 40 wide gives 86. paintEvent()
    // places icon and text by the same numbers, so change both together.
    return {12 + 16 + 6 + QFontMetrics(f).horizontalAdvance(text()) + 12, 30};
}

void ModeSegment::setCurrent(bool current) {
    // Comes before the early return, so the checked flag is set even when the mode is the same.
    setChecked(current);
    if (current == _current) return;
    _current = current;
    _fade->stop();
    if (isVisible()) {
        // Starting from the fill now on screen lets a change in mid-fade turn round without a
        // jump.
        _fade->setStartValue(_fill);
        _fade->setEndValue(current ? 1.0 : 0.0);
        _fade->start();
    } else {
        _fill = current ? 1.0 : 0.0;
    }
    update();
}

void ModeSegment::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_fill > 0) {
        QColor bg = t.surface;
        bg.setAlphaF(static_cast<float>(_fill));
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
    if (hasFocus()) {
        p.setPen(QPen(t.primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
    }
    const QColor fg = mix(t.textMuted, t.accentStrong, _fill);
    p.drawPixmap(12, (height() - 16) / 2, icons::pixmap(_icon, fg, 16, devicePixelRatioF()));
    QFont f = t.font(TextStyle::labelMedium);
    f.setWeight(_current ? QFont::DemiBold : QFont::Medium);
    p.setFont(f);
    p.setPen(fg);
    p.drawText(QRect(12 + 16 + 6, 0, width() - 34, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

}  // namespace detail

}  // namespace vantorra
