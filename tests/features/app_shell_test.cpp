#include "features/app_shell.h"

#include "elements/layout.h"
#include "elements/scan_state.h"
#include "elements/scan_toolbar.h"
#include "features/cleanup/cleanup_page.h"
#include "features/history/history_page.h"
#include "features/rail.h"
#include "features/rail_button.h"
#include "features/rail_footer.h"
#include "features/rail_icon_action.h"
#include "features/screen_test_support.h"
#include "features/settings/settings_page.h"
#include "features/vantorra_app.h"
#include "features/visualize/visualize_page.h"
#include "theme/system_appearance.h"

#include <QImage>
#include <QLabel>
#include <QMap>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace vantorra {
namespace {

using test::UiHome;

class FixedAppInfo : public AppInfoService {
public:
    explicit FixedAppInfo(std::optional<AppVersionInfo> info) : _info(std::move(info)) {}
    std::optional<AppVersionInfo> info() override { return _info; }

private:
    std::optional<AppVersionInfo> _info;
};

struct Window {
    explicit Window(const HostServices& services, ThemeMode mode = ThemeMode::system)
        : state(std::nullopt, mode),
          appearance(new SystemAppearance(QDBusConnection(QStringLiteral("none")), nullptr)),
          app(state, services, appearance) {
        appearance->setParent(&app);
        app.resize(1240, 820);
        app.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app));
    }
    detail::Rail* rail() const { return app.findChild<detail::Rail*>(); }
    // A label of the rail by its object name; a failure when missing.
    QLabel* railLabel(const char* name) const {
        auto* label = rail()->findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(label, nullptr) << name;
        return label;
    }
    AppState state;
    SystemAppearance* appearance;
    VantorraApp app;
};

TEST(AppShellTest, RailListsTheFourDestinationsInOrder) {
    UiHome home;
    Window w(home.services());
    const auto& buttons = w.rail()->buttons();
    ASSERT_EQ(buttons.size(), 4);
    const QStringList labels = {QStringLiteral("Cleanup"), QStringLiteral("Visualize"),
                                QStringLiteral("History"), QStringLiteral("Settings")};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(buttons[i]->text(), labels[i]);
    EXPECT_TRUE(buttons[0]->isSelected());
    EXPECT_FALSE(buttons[1]->isSelected());
    EXPECT_EQ(w.rail()->width(), 200);
    EXPECT_EQ(w.app.windowTitle(), QStringLiteral("Vantorra"));
    auto* name = w.rail()->findChild<ElidedLabel*>(QStringLiteral("railProductName"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Vantorra"));
}

TEST(AppShellTest, ToolbarOnlyOnCleanupAndVisualizeAndPagesStayAlive) {
    UiHome home;
    Window w(home.services());
    // One page of each, in the rail's order.
    auto pages = [&w] {
        return QList<QWidget*>{w.app.findChild<CleanupPage*>(), w.app.findChild<VisualizePage*>(),
                               w.app.findChild<HistoryPage*>(), w.app.findChild<SettingsPage*>()};
    };
    const QList<QWidget*> before = pages();
    for (QWidget* page : before) ASSERT_NE(page, nullptr);
    auto* toolbar = w.app.findChild<ScanToolbar*>();
    ASSERT_NE(toolbar, nullptr);

    const bool toolbarShown[] = {true, true, false, false};
    for (int index : {1, 2, 3, 0, 2, 1}) {
        SCOPED_TRACE(index);
        w.rail()->buttons()[index]->click();
        EXPECT_EQ(w.state.navIndex(), index);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i]->isVisible(), i == index) << i;
        EXPECT_EQ(toolbar->isVisible(), toolbarShown[index]);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(w.rail()->buttons()[i]->isSelected(), i == index);
    }
    EXPECT_EQ(pages(), before);  // kept, never rebuilt
    EXPECT_EQ(w.app.findChildren<CleanupPage*>().size(), 1);
}

TEST(AppShellTest, SelectedBackgroundAnimates) {
    UiHome home;
    Window w(home.services());
    auto* visualize = w.rail()->buttons()[1];
    EXPECT_EQ(visualize->selection(), 0.0);
    visualize->click();
    EXPECT_LT(visualize->selection(), 1.0);  // starts from plain, not a jump
    ASSERT_TRUE(
        test::waitUntil([&] { return visualize->selection() == 1.0; }, std::chrono::seconds(2)));
    ASSERT_TRUE(test::waitUntil([&] { return w.rail()->buttons()[0]->selection() == 0.0; },
                                std::chrono::seconds(2)));
}

TEST(AppShellTest, ThemeSwitchCyclesAndFollowsTheDesktopOnAuto) {
    UiHome home;
    Window w(home.services());
    auto* theme = test::findByAccessibleName<detail::RailIconAction>(
        w.rail(), QStringLiteral("Theme · Auto"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->text(), QStringLiteral("Theme · Auto"));
    EXPECT_EQ(theme->icon(), IconName::autoBrightness);
    EXPECT_FALSE(w.app.isDark());

    // Auto follows the desktop, live.
    w.appearance->setColorScheme(1);
    EXPECT_TRUE(w.app.isDark());
    EXPECT_TRUE(AppTheme::current().isDark());
    w.appearance->setColorScheme(2);
    EXPECT_FALSE(w.app.isDark());

    struct Step {
        const char* label;
        IconName icon;
        bool dark;
    };
    w.appearance->setColorScheme(1);  // desktop dark: Auto shows dark
    const Step steps[] = {{"Theme · Light", IconName::lightMode, false},
                          {"Theme · Dark", IconName::darkMode, true},
                          {"Theme · Auto", IconName::autoBrightness, true}};
    for (const Step& s : steps) {
        theme->click();
        EXPECT_EQ(theme->text(), QString::fromUtf8(s.label));
        EXPECT_EQ(theme->icon(), s.icon);
        EXPECT_EQ(w.app.isDark(), s.dark);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).lightness() < 100, s.dark);
    }
    // A fixed mode ignores the desktop.
    theme->click();  // Light
    w.appearance->setColorScheme(1);
    EXPECT_FALSE(w.app.isDark());
}

TEST(AppShellTest, FooterShowsTaglineAndVersionOnlyWhenKnown) {
    UiHome home;
    HostServices services = home.services();
    services.appInfo = std::make_shared<FixedAppInfo>(AppVersionInfo{"Vantorra", "2.3.4", "7"});
    {
        Window w(services);
        EXPECT_EQ(w.railLabel("railTagline")->text(),
                  QStringLiteral("Reclaim your disk.\nSafely."));
        EXPECT_EQ(w.railLabel("railVersion")->text(), QStringLiteral("v2.3.4"));
        EXPECT_TRUE(w.railLabel("railCredit")->text().contains(detail::RailFooter::creditUrl()));
    }
    services.appInfo = std::make_shared<FixedAppInfo>(std::nullopt);
    Window w(services);
    EXPECT_EQ(w.railLabel("railVersion")->text(), QString());
}

TEST(AppShellTest, HistoryAndSettingsCarryTheirHeaders) {
    UiHome home;
    Window w(home.services());
    auto* history = w.app.findChild<HistoryPage*>();
    auto* settings = w.app.findChild<SettingsPage*>();
    EXPECT_EQ(history->header()->titleLabel()->text(), QStringLiteral("History & quarantine"));
    EXPECT_EQ(
        history->header()->subtitleLabel()->text(),
        QStringLiteral(
            "Everything Vantorra moved is here — restore it, or empty the quarantine to reclaim "
            "the space for good."));
    // The settings page's title and the first words under it, as they read.
    EXPECT_NE(test::findByAccessibleName<QLabel>(settings, QStringLiteral("Settings")), nullptr);
    QStringList subtitles;
    for (QLabel* label : settings->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Configure an optional AI copilot.")))
            subtitles << label->text();
    EXPECT_EQ(subtitles.size(), 1);
}

// Pictures of every destination in both themes, for review: whole windows, and the two themes
// really differ.
TEST(AppShellTest, Screenshots) {
    UiHome home;
    const char* names[] = {"cleanup", "visualize", "history", "settings"};
    QMap<QString, QImage> shots;
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        Window w(home.services(), mode);
        const QString suffix =
            mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (int i = 0; i < 4; ++i) {
            w.state.setNav(i);
            // The rail's selection slides in; the picture waits until it has arrived.
            ASSERT_TRUE(test::waitUntil([&] {
                for (const auto* b : w.rail()->buttons())
                    if (b->selection() != (b->isSelected() ? 1.0 : 0.0)) return false;
                return true;
            }));
            const QString file =
                test::saveShot(&w.app, QStringLiteral("shell-%1-%2").arg(names[i], suffix));
            const QImage image(file);
            ASSERT_FALSE(image.isNull()) << file.toStdString();
            EXPECT_EQ(image.size(), w.app.size() * w.app.devicePixelRatio()) << file.toStdString();
            shots.insert(QStringLiteral("%1-%2").arg(names[i], suffix), image);
        }
    }
    for (const char* name : names) {
        const QString n = QString::fromLatin1(name);
        EXPECT_NE(shots.value(n + QStringLiteral("-light")),
                  shots.value(n + QStringLiteral("-dark")))
            << name;
    }
}

}  // namespace
}  // namespace vantorra
