#pragma once

#include <QWidget>

namespace vantorra {

class AppShell;
class AppState;
struct HostServices;
class SystemAppearance;

// The root: makes the one AppState available to every screen and applies the light or dark
// theme, following the desktop when the mode is "system".
class VantorraApp : public QWidget {
    Q_OBJECT
public:
    // The screens use the platform's `services`. `appearance` reports the desktop's
    // preference; without one a portal watcher is made.
    VantorraApp(AppState& state, const HostServices& services,
                SystemAppearance* appearance = nullptr, QWidget* parent = nullptr);

    AppState& state() const { return _state; }
    AppShell* shell() const { return _shell; }
    // The brightness now applied.
    bool isDark() const { return _dark; }
    SystemAppearance* appearance() const { return _appearance; }

private:
    void _applyTheme(bool animate);

    AppState& _state;
    SystemAppearance* _appearance;
    AppShell* _shell;
    bool _dark = false;
    bool _applied = false;
};

}  // namespace vantorra
