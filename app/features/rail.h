#pragma once

#include "features/rail_button.h"
#include "models/theme_mode.h"
#include "theme/icons.h"

#include <QFrame>
#include <QList>
#include <QWidget>
#include <memory>

namespace vantorra {

class AppInfoService;

namespace detail {

class RailIconAction;

// The icon that goes with themeModeLabel(mode).
IconName themeModeIcon(ThemeMode mode);

// The navigation rail: logo and name, destinations, theme switch, footer.
class Rail : public QFrame {
    Q_OBJECT
public:
    // The footer shows the version `appInfo` reports.
    explicit Rail(std::shared_ptr<AppInfoService> appInfo, QWidget* parent = nullptr);
    void setSelectedIndex(int index);
    void setThemeMode(ThemeMode mode);

Q_SIGNALS:
    void selected(int index);
    void cycleTheme();

private:
    QList<RailButton*> _buttons;
    RailIconAction* _theme;
};

}  // namespace detail

}  // namespace vantorra
