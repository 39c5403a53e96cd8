#pragma once

#include "elements/toggle_switch.h"

#include <QFrame>
#include <QWidget>

class QPushButton;

namespace vantorra {

class AppState;

namespace detail {

// Before the first detection: what detection looks for, its two options and the start button.
class DetectPrompt : public QFrame {
    Q_OBJECT
public:
    explicit DetectPrompt(AppState& state, QWidget* parent = nullptr);
    void sync();

private:
    AppState& _state;
    ToggleSwitch* _duplicates;
    ToggleSwitch* _venv;
    QPushButton* _detect;
};

}  // namespace detail

}  // namespace vantorra
