/*
 * Builds the navigation rail as one fixed-width column and turns clicks in it into signals. Clicks
 * flow out as selected(i) or cycleTheme(), and nothing here changes the look in answer to them.
 * The look follows when the owner calls setSelectedIndex() or setThemeMode(), so the owner holds
 * the real state.
 */
#include "features/rail.h"

#include "elements/core_text.h"
#include "elements/layout.h"
#include "elements/vantorra_mark.h"
#include "features/rail_button.h"
#include "features/rail_footer.h"
#include "features/rail_icon_action.h"
#include "theme/app_theme.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vantorra {

namespace detail {

// The system mode leaves the switch and shares the final return, which also covers a value outside
// the enum. With no default case, compilers can warn when a new mode is not handled.
IconName themeModeIcon(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light:
            return IconName::lightMode;
        case ThemeMode::dark:
            return IconName::darkMode;
        case ThemeMode::system:
            break;
    }
    return IconName::autoBrightness;
}

Rail::Rail(std::shared_ptr<AppInfoService> appInfo, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("rail"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(tokens::railWidth);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 20, 16, 18);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(6, 0, 0, 0);
    header->setSpacing(8);
    header->addWidget(new VantorraMark(tokens::markSize, this));
    auto* name = new ElidedLabel(QStringLiteral("Vantorra"), this);
    name->setObjectName(QStringLiteral("railProductName"));
    name->setElideMode(Qt::ElideRight);
    name->setFont(AppTheme::current().font(TextStyle::titleLarge));
    // The label is the connection's context, so the handler is dropped when the label is
    // destroyed.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, name,
            [name] { name->setFont(AppTheme::current().font(TextStyle::titleLarge)); });
    header->addWidget(name, 1);
    col->addLayout(header);
    col->addSpacing(32);

    const auto items = navItems();
    // The position in navItems() is the index that selected() carries and setSelectedIndex()
    // expects, so the two stay in step through this loop.
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new RailButton(items[i], this);
        connect(b, &RailButton::clicked, this, [this, i] { Q_EMIT selected(i); });
        _buttons.append(b);
        col->addWidget(b);
        col->addSpacing(4);
    }
    col->addStretch(1);

    // The switch has no label until setThemeMode() is first called.
    _theme = new RailIconAction(this);
    _theme->setObjectName(QStringLiteral("themeSwitch"));
    connect(_theme, &RailIconAction::clicked, this, &Rail::cycleTheme);
    col->addWidget(_theme);
    col->addSpacing(8);
    col->addWidget(new RailFooter(std::move(appInfo), this));
}

void Rail::setSelectedIndex(int index) {
    // An index that matches no button, such as -1, leaves every destination unselected.
    for (int i = 0; i < _buttons.size(); ++i) _buttons[i]->setSelected(i == index);
}

void Rail::setThemeMode(ThemeMode mode) {
    _theme->setAction(themeModeIcon(mode), tr("Theme · %1").arg(coreText(themeModeLabel(mode))));
}

}  // namespace detail

}  // namespace vantorra
