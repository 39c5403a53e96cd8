#pragma once

#include "theme/icons.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace vantorra {

namespace detail {

// One segment of the mode toggle: icon and label, filled when it is the current mode.
class ModeSegment : public QAbstractButton {
    Q_OBJECT
public:
    ModeSegment(IconName icon, const QString& label, QWidget* parent = nullptr);
    void setCurrent(bool current);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // A click asks for the mode; only setCurrent() checks or unchecks, so a click on the
    // current segment leaves it checked, as it is shown.
    void nextCheckState() override {}

private:
    IconName _icon;
    bool _current = false;
    double _fill = 0;
    QVariantAnimation* _fade;
};

}  // namespace detail

}  // namespace vantorra
