/*
 * Drives a whole VantorraApp window through its state, its rail and the desktop colour scheme, and
 * checks what a person or a screen reader would find there. A test makes a UiHome first and builds
 * a Window on its services, so the home outlives the window. Clicks, keys and accessible actions
 * go in at the rail's buttons. The results are read from AppState::navIndex(), page visibility,
 * accessible check states and, where only the painting can tell, from pixels. Colours and fills
 * slide into place, so tests that compare pictures first wait for the rail to come to rest.
 */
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
#include "theme/icons.h"
#include "theme/system_appearance.h"

#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <string>
#include <utility>

namespace vantorra {
namespace {

using test::UiHome;

// Answers with whatever it was built with. A nullopt plays a host that cannot tell its version,
// which the footer test needs beside the known one.
class FixedAppInfo : public AppInfoService {
public:
    explicit FixedAppInfo(std::optional<AppVersionInfo> info) : _info(std::move(info)) {}
    std::optional<AppVersionInfo> info() override { return _info; }

private:
    std::optional<AppVersionInfo> _info;
};

// The rail's destinations, top to bottom.
const QStringList destinations = {QStringLiteral("Cleanup"), QStringLiteral("Visualize"),
                                  QStringLiteral("History"), QStringLiteral("Settings")};

// The members are built in the order they are declared and destroyed in reverse: app is made from
// state and appearance, so it has to come last and go first.
struct Window {
    // QDBusConnection(name) opens nothing, it only looks up a connection registered under that
    // name. With none called "none" the object is disconnected, so the real desktop cannot change
    // the theme in the middle of a test, and the scheme changes only through setColorScheme().
    explicit Window(const HostServices& services, ThemeMode mode = ThemeMode::system)
        : state(std::nullopt, mode),
          appearance(new SystemAppearance(QDBusConnection(QStringLiteral("none")), nullptr)),
          app(state, services, appearance) {
        // The appearance was made without a parent because app did not exist yet. From here app
        // owns and deletes it, so Window needs no destructor.
        appearance->setParent(&app);
        app.resize(1240, 820);
        app.show();
        // An EXPECT, since the ASSERT macros return from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app));
    }
    detail::Rail* rail() const { return app.findChild<detail::Rail*>(); }
    detail::RailButton* destination(const QString& name) const {
        return test::railDestination(rail(), name);
    }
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
    // Compares whole lists, so a missing, extra or misplaced destination fails here, before the
    // names are looked up one by one.
    EXPECT_EQ(test::shownAccessibleNames<detail::RailButton>(w.rail()), destinations);
    for (const QString& name : destinations) {
        const detail::RailButton* b = w.destination(name);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), name);
    }
    EXPECT_TRUE(test::accessibleChecked(w.destination(QStringLiteral("Cleanup"))));
    EXPECT_FALSE(test::accessibleChecked(w.destination(QStringLiteral("Visualize"))));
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
    // Starts away from 0, the current destination, so the first click is already a change. The
    // walk 0-1-2-3-0-2-1 takes the toolbar through shown to shown, shown to hidden, hidden to
    // hidden and hidden to shown, and comes back to pages that were hidden before.
    for (int index : {1, 2, 3, 0, 2, 1}) {
        SCOPED_TRACE(index);
        w.destination(destinations[index])->click();
        EXPECT_EQ(w.state.navIndex(), index);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i]->isVisible(), i == index) << i;
        EXPECT_EQ(toolbar->isVisible(), toolbarShown[index]);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(test::accessibleChecked(w.destination(destinations[i])), i == index) << i;
    }
    EXPECT_EQ(pages(), before);  // kept, never rebuilt
    // findChild() returns a single match, so a second CleanupPage could go unnoticed in the
    // comparison above. Counting them closes that gap.
    EXPECT_EQ(w.app.findChildren<CleanupPage*>().size(), 1);
}

TEST(AppShellTest, SelectedBackgroundAnimates) {
    UiHome home;
    Window w(home.services());
    auto* cleanup = w.destination(QStringLiteral("Cleanup"));
    auto* visualize = w.destination(QStringLiteral("Visualize"));
    EXPECT_TRUE(test::railFilled(cleanup));
    EXPECT_EQ(test::railFillAlpha(visualize), 0);
    visualize->click();
    // Read straight after click(), before the test waits for anything, so a fill that jumped to
    // its end at once would be caught here.
    EXPECT_FALSE(test::railFilled(visualize));  // starts from plain, not a jump
    ASSERT_TRUE(test::waitUntil([&] { return test::railFilled(visualize); }));
    // The old row must fade out completely too. It has its own wait, so the two animations need
    // not end together.
    ASSERT_TRUE(test::waitUntil([&] { return test::railFillAlpha(cleanup) == 0; }));
}

// A screen reader hears which destination is current however it was chosen: by the mouse,
// the keyboard or its own actions. Choosing the current one again keeps it checked, without
// a flicker through unchecked that a screen reader would announce.
TEST(AppShellTest, RailTellsAssistiveToolsTheCurrentDestination) {
    UiHome home;
    Window w(home.services());
    // Looks at all four rows, so it fails when none is checked or two are, not just when the wrong
    // one is.
    auto onlyChecked = [&w](int index) {
        for (int i = 0; i < destinations.size(); ++i)
            EXPECT_EQ(test::accessibleChecked(w.destination(destinations[i])), i == index)
                << destinations[i].toStdString();
    };
    onlyChecked(0);
    const std::pair<const char*, std::function<void(QAbstractButton*)>> ways[] = {
        {"click", [](QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }},
        {"Space",
         [](QAbstractButton* b) {
             b->setFocus(Qt::TabFocusReason);
             QTest::keyClick(b, Qt::Key_Space);
         }},
        {"Press", [](QAbstractButton* b) { EXPECT_TRUE(test::doAccessibleAction(b)); }},
        {"Toggle",
         [](QAbstractButton* b) {
             // On an ordinary checkable button this action would uncheck a checked one. The second
             // choose() below asks it of the current destination, which has to stay checked.
             EXPECT_TRUE(test::doAccessibleAction(b, QAccessibleActionInterface::toggleAction()));
         }},
    };
    for (const auto& [way, choose] : ways) {
        // Ends on 0, where the next way starts, and begins with 2, so the first choose() in each
        // round really changes the destination.
        for (int index : {2, 1, 3, 0}) {
            SCOPED_TRACE(std::string(way) + " " + destinations[index].toStdString());
            QAbstractButton* chosen = w.destination(destinations[index]);
            choose(chosen);
            EXPECT_EQ(w.state.navIndex(), index);
            onlyChecked(index);
            // Each change of the check state is what a screen reader is told of.
            QSignalSpy changes(chosen, &QAbstractButton::toggled);
            choose(chosen);  // the current one again
            EXPECT_EQ(w.state.navIndex(), index);
            onlyChecked(index);
            // An uncheck followed by a recheck would leave the right row checked and pass
            // onlyChecked(), but it would count 2 here.
            EXPECT_EQ(changes.size(), 0);
        }
    }
}

// The colour a rail row shows just inside its left edge, halfway down: where a focus ring runs
// and neither icon nor label is drawn.
QColor railEdge(QWidget* row) {
    const QImage picture = test::pictureOf(row);
    // The picture is measured in device pixels. One logical pixel in from the left is x = 1 at a
    // ratio of 1 and x = 2 at a ratio of 2, while the height already includes the ratio.
    return picture.pixelColor(qRound(picture.devicePixelRatio()), picture.height() / 2);
}

TEST(AppShellTest, TabWalksTheRailAndTheFocusedRowShowsARing) {
    UiHome home;
    Window w(home.services());
    // Widgets get keyboard focus only in the active window, so without this the hasFocus() checks
    // below could not hold.
    w.app.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.app));
    QList<QWidget*> rows;
    for (const QString& name : destinations) rows << w.destination(name);
    rows << test::findByAccessibleName<detail::RailIconAction>(w.rail(),
                                                               QStringLiteral("Theme · Auto"));
    ASSERT_FALSE(rows.contains(nullptr));
    // A selection still sliding would change the edge colours after they were noted, and would be
    // taken for a ring.
    ASSERT_TRUE(test::waitUntil([&] { return test::railAtRest(w.rail()); }));
    // The window puts focus on its first row as it comes up; no key was pressed, so no ring.
    EXPECT_TRUE(rows.front()->hasFocus());
    // One colour per row, since the current row has a filled background and the others do not.
    // Each row is later compared with itself.
    QList<QColor> unfocused;
    for (QWidget* row : rows) unfocused << railEdge(row);

    // Back out of the rail and Tab into it again.
    QTest::keyClick(rows.front(), Qt::Key_Tab, Qt::ShiftModifier);
    ASSERT_FALSE(rows.front()->hasFocus());
    // Sent to whichever widget took the focus on the way out, so the test does not depend on what
    // stands before the rail.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(test::waitUntil([&] { return rows[i]->hasFocus(); }));
        // Goes over every row, so a ring left behind on the previous row fails as well as one
        // missing on row i.
        for (int j = 0; j < rows.size(); ++j)
            EXPECT_EQ(railEdge(rows[j]) != unfocused[j], j == i) << j;
        // No Tab after the last row, as it would leave the rail. Five rows take four presses here
        // and the one that entered the rail.
        if (i + 1 < rows.size()) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Walking is not choosing: Cleanup is still the current destination.
    EXPECT_EQ(w.state.navIndex(), 0);
}

// Whether a rail action shows `icon`: its picture where the icon goes, against that icon drawn
// alone in the rail's muted colour.
bool showsIcon(QWidget* action, IconName icon) {
    constexpr int size = 18;
    // Has to agree with where the action paints its icon: 13 from the left and centred in height,
    // so a row 40 high would have it from y = 11. If the painting moves, this moves with it.
    const QRect at(13, (action->height() - size) / 2, size, size);
    const QImage picture = test::pictureOf(action);
    const qreal dpr = picture.devicePixelRatio();
    // Taking size and format from the picture leaves only the pixels to differ. The transparent
    // fill means that a match also needs nothing painted behind the icon.
    QImage alone(picture.size(), picture.format());
    alone.setDevicePixelRatio(dpr);
    alone.fill(Qt::transparent);
    QPainter p(&alone);
    p.drawPixmap(at.topLeft(), icons::pixmap(icon, AppTheme::current().textMuted, size, dpr));
    // Painting has to be finished before the image is read below.
    p.end();
    // From logical to device pixels: at a ratio of 2 the 18 by 18 square at x = 13 becomes 36 by
    // 36 at x = 26.
    const QRect pixels(at.topLeft() * dpr, at.size() * dpr);
    return picture.copy(pixels) == alone.copy(pixels);
}

TEST(AppShellTest, ThemeSwitchCyclesAndFollowsTheDesktopOnAuto) {
    UiHome home;
    Window w(home.services());
    auto* theme = test::findByAccessibleName<detail::RailIconAction>(
        w.rail(), QStringLiteral("Theme · Auto"));
    ASSERT_NE(theme, nullptr);
    EXPECT_EQ(theme->text(), QStringLiteral("Theme · Auto"));
    EXPECT_TRUE(showsIcon(theme, IconName::autoBrightness));
    // Shows that the comparison can tell two icons apart, without which the match above would
    // prove little.
    EXPECT_FALSE(showsIcon(theme, IconName::lightMode));
    EXPECT_FALSE(w.app.isDark());

    // Auto follows the desktop, live.
    w.appearance->setColorScheme(1);
    EXPECT_TRUE(w.app.isDark());
    EXPECT_TRUE(AppTheme::current().isDark());
    // With 1 the window went dark, with 2 it goes light again, so Auto follows in both directions.
    w.appearance->setColorScheme(2);
    EXPECT_FALSE(w.app.isDark());

    struct Step {
        const char* label;
        IconName icon;
        bool dark;
    };
    w.appearance->setColorScheme(1);  // desktop dark: Auto shows dark
    // One click per step, starting from Auto. The dark desktop makes the steps telling: Light must
    // stay light against it, and the last step must come out dark because Auto takes the desktop's
    // side again.
    const Step steps[] = {{"Theme · Light", IconName::lightMode, false},
                          {"Theme · Dark", IconName::darkMode, true},
                          {"Theme · Auto", IconName::autoBrightness, true}};
    for (const Step& s : steps) {
        theme->click();
        EXPECT_EQ(theme->text(), QString::fromUtf8(s.label));
        EXPECT_TRUE(showsIcon(theme, s.icon)) << s.label;
        EXPECT_EQ(w.app.isDark(), s.dark);
        // The application palette has to change along with the window. Lightness runs from 0 to
        // 255, so 100 parts a dark background from a light one without naming the exact colour.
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
        // The footer puts a "v" before the version and leaves out the third field, the "7".
        EXPECT_EQ(w.railLabel("railVersion")->text(), QStringLiteral("v2.3.4"));
        EXPECT_TRUE(w.railLabel("railCredit")->text().contains(detail::RailFooter::creditUrl()));
    }
    services.appInfo = std::make_shared<FixedAppInfo>(std::nullopt);
    Window w(services);
    // The label is still there when the version is unknown, but it is empty: no lone "v".
    EXPECT_EQ(w.railLabel("railVersion")->text(), QString());
}

TEST(AppShellTest, HistoryAndSettingsCarryTheirHeaders) {
    UiHome home;
    Window w(home.services());
    auto* history = w.app.findChild<HistoryPage*>();
    auto* settings = w.app.findChild<SettingsPage*>();
    // The history page's title and the words under it, as they read.
    auto showing = [](QWidget* root, const QString& text) {
        // Counts shown labels whose whole text matches, so the 1 expected below rules out a
        // doubled header as well as a missing one.
        int labels = 0;
        for (QLabel* label : root->findChildren<QLabel*>())
            labels += test::shownUnder(label, root) && label->text() == text ? 1 : 0;
        return labels;
    };
    EXPECT_EQ(showing(history, QStringLiteral("History & quarantine")), 1);
    EXPECT_EQ(
        showing(history, QStringLiteral("Everything Vantorra moved is here — restore it, or empty "
                                        "the quarantine to reclaim the space for good.")),
        1);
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
        // A new window for each theme, gone before the next one is made, so nothing carries over
        // from light to dark.
        Window w(home.services(), mode);
        const QString suffix =
            mode == ThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (int i = 0; i < 4; ++i) {
            // Sets the state directly instead of clicking, so the rail and the page have to follow
            // a change that did not come from them.
            w.state.setNav(i);
            // The rail's selection slides in; the picture waits until it has arrived.
            ASSERT_TRUE(test::waitUntil([&] { return test::railAtRest(w.rail()); }));
            const QString file =
                test::saveShot(&w.app, QStringLiteral("shell-%1-%2").arg(names[i], suffix));
            // Read back from disk, so the checks cover the saved file and not just the picture in
            // memory. At a ratio of 2 a 1240 by 820 window must give 2480 by 1640.
            const QImage image(file);
            ASSERT_FALSE(image.isNull()) << file.toStdString();
            EXPECT_EQ(image.size(), w.app.size() * w.app.devicePixelRatio()) << file.toStdString();
            shots.insert(QStringLiteral("%1-%2").arg(names[i], suffix), image);
        }
    }
    for (const char* name : names) {
        const QString n = QString::fromLatin1(name);
        // value() returns a null image for an unknown key, and two null images are equal, so a
        // shot that was not stored fails here too.
        EXPECT_NE(shots.value(n + QStringLiteral("-light")),
                  shots.value(n + QStringLiteral("-dark")))
            << name;
    }
}

}  // namespace
}  // namespace vantorra
