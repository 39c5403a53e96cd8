/*
 * Draws a checkable button as a track with a sliding knob, and gives such buttons an accessible
 * interface. A change of the checked state reaches _slide(), which moves _position towards 0 or 1;
 * each step repaints, and paintEvent() derives both the knob's place and the track colour from
 * that one number. On the accessibility side, a shared set of class names decides which buttons
 * the factory serves, so a class has to register itself before its interface is asked for.
 */
#include "elements/toggle_switch.h"

#include "theme/app_theme.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QSet>
#include <QVariantAnimation>

namespace vantorra {

namespace {
constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kMargin = 3;  // room for the focus ring
constexpr int kLabelGap = 10;

class CheckableButtonAccessible : public QAccessibleWidget {
public:
    // The role is settled when the interface is created: auto-exclusive buttons report as radio
    // buttons, the rest as check boxes, and a later setAutoExclusive() does not alter it.
    explicit CheckableButtonAccessible(QAbstractButton* button)
        : QAccessibleWidget(
              button, button->autoExclusive() ? QAccessible::RadioButton : QAccessible::CheckBox) {}
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty()) s = button()->text();
        return s;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->isChecked();
        return s;
    }
    QStringList actionNames() const override {
        return QStringList{pressAction(), toggleAction()} + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction() || name == toggleAction()) {
            // A disabled button swallows the action here rather than passing it to the base class.
            if (button()->isEnabled()) button()->click();
            return;
        }
        QAccessibleWidget::doAction(name);
    }
};

// The classes that take the checkable face, by their moc names.
QSet<QString>& checkableClasses() {
    static QSet<QString> names;
    return names;
}

QAccessibleInterface* checkableAccessibleFactory(const QString& key, QObject* object) {
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (button && checkableClasses().contains(key)) return new CheckableButtonAccessible(button);
    return nullptr;
}

}  // namespace

void useCheckableButtonAccessible(const char* className) {
    // The static initialiser runs once, so the factory is installed a single time however many
    // classes register; the set ignores repeated names.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(&checkableAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    checkableClasses().insert(QString::fromLatin1(className));
}

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent), _anim(new QVariantAnimation(this)) {
    useCheckableButtonAccessible(staticMetaObject.className());
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    _anim->setDuration(150);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _position = v.toReal();
        update();
    });
    // toggled() also fires when code calls setChecked(), so the knob follows either way.
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::_slide);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
}

ToggleSwitch::ToggleSwitch(const QString& label, QWidget* parent) : ToggleSwitch(parent) {
    setText(label);
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Without text this is 46 by 28: the track plus 3 on each side. Text 80 wide and 20 high makes it
// 46 + 10 + 80 + 4 = 140 by 28.
QSize ToggleSwitch::sizeHint() const {
    const QSize track(kTrackWidth + 2 * kMargin, kTrackHeight + 2 * kMargin);
    if (text().isEmpty()) return track;
    const QFontMetrics fm(AppTheme::current().font(TextStyle::bodyMedium));
    return {track.width() + kLabelGap + fm.horizontalAdvance(text()) + 4,
            qMax(28, fm.height() + 8)};
}

void ToggleSwitch::_slide(bool on) {
    _anim->stop();
    const qreal target = on ? 1.0 : 0.0;
    // A hidden switch jumps to its end state, so it does not appear in mid-slide when shown.
    if (!isVisible()) {
        _position = target;
        update();
        return;
    }
    // Starting from the present position lets a reversal halfway turn back without a jump.
    _anim->setStartValue(_position);
    _anim->setEndValue(target);
    _anim->start();
}

bool ToggleSwitch::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void ToggleSwitch::enterEvent(QEnterEvent*) {
    _hover = true;
    update();
}

void ToggleSwitch::leaveEvent(QEvent*) {
    _hover = false;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    const AppTheme& t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A bare switch is centred in its cell; a labelled one starts at the left, its label after it.
    const qreal left = text().isEmpty() ? (width() - kTrackWidth) / 2.0 : kMargin;
    const QRectF track(left, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    const qreal radius = kTrackHeight / 2.0;

    if (hasFocus()) {
        QColor ring = t.primary;
        ring.setAlphaF(0.45);
        p.setPen(QPen(ring, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track.adjusted(-2, -2, 2, 2), radius + 2, radius + 2);
    }

    QColor off = t.isDark() ? t.line.lighter(150) : t.line.darker(112);
    // darker() with a factor below 100 lightens, so hover brightens the track in a dark theme and
    // dims it in a light one.
    if (_hover) off = off.darker(t.isDark() ? 80 : 106);
    QColor fill = mix(off, t.primary, _position);
    if (!isEnabled()) fill.setAlphaF(0.45);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(track, radius, radius);

    const qreal knob = kTrackHeight - 6;
    // The knob is 16 wide and 3 in from the track, leaving 40 - 6 - 16 = 18 of travel: halfway, it
    // sits 12 from the track's left edge.
    const qreal x = track.left() + 3 + (kTrackWidth - 6 - knob) * _position;
    p.setBrush(t.color(Tone::onPrimary));
    p.drawEllipse(QRectF(x, track.top() + 3, knob, knob));

    if (!text().isEmpty()) {
        const int textX = int(track.right()) + kLabelGap;
        p.setFont(t.font(TextStyle::bodyMedium));
        p.setPen(isEnabled() ? t.text : t.textMuted);
        p.drawText(QRect(textX, 0, width() - textX, height()), Qt::AlignLeft | Qt::AlignVCenter,
                   text());
    }
}

}  // namespace vantorra
