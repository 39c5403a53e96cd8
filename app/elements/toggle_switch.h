#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace vantorra {

// Gives the buttons of class `className` (as moc names it) the accessible face of a checkable
// button whose "Press" and "Toggle" both act as a click, so a screen reader reaches the handlers
// the mouse does (QAbstractButton::toggle() emits no clicked()).
void useCheckableButtonAccessible(const char* className);

// An on/off switch: a rounded track with a sliding knob. Space toggles it. Without a label the
// accessible name is whatever the owner names it (its row's title); with one, the label is drawn
// after the track, takes clicks too and is the accessible name.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    explicit ToggleSwitch(const QString& label, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    // 0 = off, 1 = on; slides between the two over 150 ms.
    qreal position() const { return _position; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void _slide(bool on);

    qreal _position = 0;
    bool _hover = false;
    QVariantAnimation* _anim;
};

}  // namespace vantorra
