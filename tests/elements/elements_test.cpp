/*
 * Builds the shared interface elements directly, without the screens that use them, and checks
 * their text, layout, visibility and dynamic properties. Widgets are mostly looked up by
 * accessible name, so a lookup that succeeds also proves the name is exposed to assistive tools.
 * Tests that depend on geometry, visibility or running animations show the widget first, because
 * Qt settles these only then. The theme is shared by the whole process, so a test that changes it
 * has to put it back.
 */
#include "elements/badge.h"
#include "elements/layout.h"
#include "elements/mac_permission_notice.h"
#include "elements/progress.h"
#include "elements/size_bar.h"
#include "elements/snack_bar.h"
#include "elements/stat_tile.h"
#include "features/screen_test_support.h"
#include "support/accessible.h"

#include <sys/stat.h>

#include <QBoxLayout>
#include <QCoroTask>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVariantAnimation>

namespace vantorra {
namespace {

using test::UiHome;

// The title's font size is compared with the current theme's displayMedium style instead of a
// fixed number, so the test survives a change to the type scale.
TEST(ElementsTest, PageHeaderWithAndWithoutTrailingControl) {
    UiHome home;
    PageHeader plain(QStringLiteral("Settings"), QStringLiteral("Sub"));
    QLabel* title = test::findByAccessibleName<QLabel>(&plain, QStringLiteral("Settings"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Settings"));
    EXPECT_EQ(plain.subtitleLabel()->text(), QStringLiteral("Sub"));
    EXPECT_EQ(title->font().pointSizeF(),
              AppTheme::current().font(TextStyle::displayMedium).pointSizeF());
    // Created without a parent; the header adopts it, as the parent check below shows, and so
    // deletes it too. A caller must not delete the control itself.
    auto* trailing = new QPushButton(QStringLiteral("Empty all"));
    PageHeader withControl(QStringLiteral("History"), QStringLiteral("Sub"), trailing);
    // Positions mean nothing until the layout has run, so the header is sized, shown and exposed
    // before the control is compared with the title's right edge.
    withControl.resize(800, 80);
    withControl.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&withControl));
    EXPECT_EQ(trailing->parentWidget(), &withControl);
    QLabel* withTitle = test::findByAccessibleName<QLabel>(&withControl, QStringLiteral("History"));
    ASSERT_NE(withTitle, nullptr);
    EXPECT_GT(trailing->geometry().left(), withTitle->geometry().right());
}

TEST(ElementsTest, EmptyStateIsCentredNarrowAndCarriesItsAction) {
    UiHome home;
    auto* action = ui::button(ui::ButtonKind::filled, QStringLiteral("Try again"));
    EmptyState empty(IconName::error, QStringLiteral("Title"), QStringLiteral("Message"), action);
    EXPECT_EQ(empty.maximumWidth(), 420);
    auto* title = test::findByAccessibleName<QLabel>(&empty, QStringLiteral("Title"));
    ASSERT_NE(title, nullptr);
    // Masked with AlignHCenter because alignment also holds vertical flags, which this check
    // leaves open.
    EXPECT_EQ(title->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    auto* message = test::findByAccessibleName<QLabel>(&empty, QStringLiteral("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(empty.action(), action);
    // The label found earlier must show the new text, so setMessage has to update that label in
    // place and not build another.
    empty.setMessage(QStringLiteral("Other"));
    EXPECT_EQ(message->text(), QStringLiteral("Other"));
    // Without an action the element holds no button at all, not merely a hidden one.
    EmptyState bare(IconName::history, QStringLiteral("No cleanups yet"), QStringLiteral("…"));
    EXPECT_EQ(bare.action(), nullptr);
    EXPECT_TRUE(bare.findChildren<QPushButton*>().isEmpty());
}

// Highlighting reaches the outside as dynamic properties: the tile carries "highlighted", read
// here as the string "true", and its value label carries a "tone" of accent or text. Renaming a
// property or the statValue object breaks whatever selects on them.
TEST(ElementsTest, StatTileHighlighting) {
    UiHome home;
    StatTile plain(QStringLiteral("12"), QStringLiteral("Files held"), IconName::storage);
    StatTile hot(QStringLiteral("3.2 GB"), QStringLiteral("In quarantine"), IconName::storage,
                 true);
    EXPECT_EQ(plain.value(), QStringLiteral("12"));
    EXPECT_EQ(plain.label(), QStringLiteral("Files held"));
    EXPECT_FALSE(plain.highlighted());
    EXPECT_TRUE(hot.highlighted());
    EXPECT_EQ(hot.property("highlighted").toString(), QStringLiteral("true"));
    auto* value = hot.findChild<QLabel*>(QStringLiteral("statValue"));
    EXPECT_EQ(value->property("tone").toString(), QStringLiteral("accent"));
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("statValue"))->property("tone").toString(),
              QStringLiteral("text"));
    hot.setValue(QStringLiteral("0 B"));
    EXPECT_EQ(hot.value(), QStringLiteral("0 B"));
}

TEST(ElementsTest, SnackBarReplacesItselfAndClosesByItself) {
    UiHome home;
    QWidget window;
    window.resize(700, 400);
    window.show();
    SnackBar::show(&window, QStringLiteral("first"), 60);
    SnackBar* second = SnackBar::show(&window, QStringLiteral("second"), 60);
    // Polled, since the first bar need not be gone at the moment the second is shown. Exactly one
    // bar must remain, and the next lines check that it is the newer one.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChildren<SnackBar*>().size() == 1; }));
    auto bars = window.findChildren<SnackBar*>();
    ASSERT_EQ(bars.size(), 1);
    EXPECT_EQ(bars[0], second);
    EXPECT_EQ(second->message(), QStringLiteral("second"));
    EXPECT_GT(second->geometry().top(), window.height() / 2);  // floats at the bottom
    // Nothing dismisses the bar here; it has to remove itself from the window's children, not just
    // hide, before the three seconds run out.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChildren<SnackBar*>().isEmpty(); },
                                std::chrono::seconds(3)));
}

std::string fakeOpen(const test::TempTree& tree) {
    const std::string log = tree / "opened.log";
    std::string script = tree.file("open", "#!/bin/sh\necho \"$1\" >> '" + log + "'\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

TEST(MacPermissionNoticeTest, NamesTheRightAppAndTogglesTheSteps) {
    UiHome home;
    // The version string picks the app name and the wording of the first step: 12.7.4 gives System
    // Preferences, 13.0 gives System Settings. A string without a macOS version, such as "Darwin
    // 23", falls to the newer wording.
    struct Case {
        const char* version;
        const char* app;
        const char* firstStep;
    } cases[] = {
        {"Version 12.7.4 (Build 21H1123)", "System Preferences",
         "Open System Preferences › Security & Privacy › Privacy."},
        {"Version 13.0 (Build 22A380)", "System Settings",
         "Open System Settings › Privacy & Security › Full Disk Access."},
        {"Darwin 23", "System Settings",
         "Open System Settings › Privacy & Security › Full Disk Access."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The program given for opening links is /bin/false, so even an accidental press would
        // open nothing.
        MacPermissionNotice notice(
            MacPermissions(QString::fromUtf8(c.version), QStringLiteral("/bin/false")));
        notice.resize(640, 300);
        notice.show();
        // isVisible is true only when every ancestor is shown as well, which is why the notice is
        // shown before this helper is used.
        auto shown = [&](const QString& text) {
            auto* label = test::shownByAccessibleName<QLabel>(&notice, text);
            return label && label->isVisible();
        };
        EXPECT_TRUE(shown(QStringLiteral("Scanning your whole Mac? Grant Full Disk Access")));
        EXPECT_TRUE(shown(
            QStringLiteral(
                "macOS protects folders like Desktop, Documents and Downloads. For a complete "
                "picture, grant Vantorra Full Disk Access in %1. You can still scan any folder you "
                "pick without it.")
                .arg(QString::fromUtf8(c.app))));
        EXPECT_NE(test::findByAccessibleName<QPushButton>(
                      &notice, QStringLiteral("Open ") + QString::fromUtf8(c.app)),
                  nullptr);
        // The four numbered steps show only on asking, and hide again.
        const QString first = QString::fromUtf8(c.firstStep);
        const QString last = QStringLiteral("Quit and reopen Vantorra, then scan again.");
        EXPECT_FALSE(shown(first));
        test::pressByAccessibleName<QPushButton>(&notice, QStringLiteral("How do I do this?"));
        // Finding "1." and "4." but no "5." fixes the count at four steps without listing the text
        // of each one.
        for (const QString& text : {first, last, QStringLiteral("1."), QStringLiteral("4.")})
            EXPECT_TRUE(shown(text)) << text.toStdString();
        EXPECT_FALSE(shown(QStringLiteral("5.")));
        test::pressByAccessibleName<QPushButton>(&notice, QStringLiteral("Hide steps"));
        EXPECT_FALSE(shown(first));
        EXPECT_FALSE(shown(last));
        EXPECT_NE(
            test::findByAccessibleName<QPushButton>(&notice, QStringLiteral("How do I do this?")),
            nullptr);
    }
}

TEST(MacPermissionNoticeTest, OpenButtonRunsTheSettingsLink) {
    UiHome home;
    const std::string open = fakeOpen(home.tree());
    MacPermissionNotice notice(
        MacPermissions(QStringLiteral("Version 14.4"), QString::fromStdString(open)));
    test::pressByAccessibleName<QPushButton>(&notice, QStringLiteral("Open System Settings"));
    QFile log(QString::fromStdString(home.tree() / "opened.log"));
    // The script runs as a separate process, and its shell creates the log before echo writes to
    // it. Waiting for the file alone could read it empty, so the size must be above zero too.
    ASSERT_TRUE(
        test::waitUntil([&] { return log.exists() && log.size() > 0; }, std::chrono::seconds(10)));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // echo ends its output with a newline, which trimmed removes before the comparison.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).trimmed(), MacPermissions::fullDiskAccessLink());
}

// A gallery of the shared elements in both themes, for review.
TEST(ElementsTest, Screenshots) {
    UiHome home;
    for (bool dark : {false, true}) {
        // Applied before the page is built, so the elements are created under the theme being
        // pictured. The page and its children are destroyed at the end of each round, and none of
        // them lives on into the next theme.
        AppTheme::apply(dark ? AppTheme::dark() : AppTheme::light());
        QWidget page;
        page.setObjectName(QStringLiteral("pageArea"));
        // Lets the style sheet paint the background of a plain QWidget; without it the shot could
        // miss the page colour.
        page.setAttribute(Qt::WA_StyledBackground);
        page.resize(760, 980);
        auto* col = new QVBoxLayout(&page);
        col->setContentsMargins(32, 32, 32, 32);
        col->setSpacing(20);
        col->addWidget(
            new PageHeader(QStringLiteral("History & quarantine"),
                           QStringLiteral("Everything Vantorra moved is here."),
                           ui::button(ui::ButtonKind::outlined, QStringLiteral("Empty all"))));
        auto* tiles = new QHBoxLayout;
        tiles->addWidget(new StatTile(QStringLiteral("3.2 GB"), QStringLiteral("In quarantine"),
                                      IconName::storage, true));
        tiles->addWidget(
            new StatTile(QStringLiteral("1,204"), QStringLiteral("Files held"), IconName::folder));
        tiles->addWidget(new StatTile(QStringLiteral("3"), QStringLiteral("Cleanup batches"),
                                      IconName::history));
        col->addLayout(tiles);
        auto* notice = new MacPermissionNotice(
            MacPermissions(QStringLiteral("Version 14.1"), QStringLiteral("/bin/false")));
        // Opens the steps so that the picture shows the notice at its tallest.
        test::pressByAccessibleName<QPushButton>(notice, QStringLiteral("How do I do this?"));
        col->addWidget(notice);
        col->addWidget(
            new EmptyState(
                IconName::history, QStringLiteral("No cleanups yet"),
                QStringLiteral("When you approve a plan, each batch appears here with full "
                               "restore controls."),
                ui::button(ui::ButtonKind::filled, QStringLiteral("Scan this folder"),
                           IconName::radar)),
            0, Qt::AlignHCenter);
        // Takes up the height left over, so the elements above are not stretched to fill the page.
        col->addStretch(1);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        // Checks only that a picture was written; its content is not compared with anything.
        EXPECT_TRUE(QFile::exists(test::saveShot(
            &page, QStringLiteral("elements-%1")
                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")))));
    }
    // Later tests in the same process would otherwise start with the dark theme.
    AppTheme::apply(AppTheme::light());
}

}  // namespace
}  // namespace vantorra

namespace vantorra {

// Busy indicators animate only while they can be seen.
TEST(ElementsTest, IndicatorsTurnOnlyWhileShown) {
    test::UiHome home;
    QWidget page;
    auto* spinner = new Spinner(16, &page);
    auto* bar = new IndeterminateBar(&page);
    // Finds the animation among the widget's children and reports whether it runs. A widget
    // without one also gives false, so the first two checks alone prove little; the true results
    // after show confirm that the animation exists.
    const auto running = [](QWidget* w) {
        const auto anim = w->findChild<QVariantAnimation*>();
        return anim && anim->state() == QAbstractAnimation::Running;
    };
    EXPECT_FALSE(running(spinner));
    EXPECT_FALSE(running(bar));
    page.show();
    EXPECT_TRUE(running(spinner));
    EXPECT_TRUE(running(bar));
    // Hiding the page hides its children too, and each indicator must stop on that without being
    // told directly.
    page.hide();
    EXPECT_FALSE(running(spinner));
    EXPECT_FALSE(running(bar));
}

TEST(ElementsTest, SizeBarClampsAndBadgesNameThemselves) {
    test::UiHome home;
    // Zero and negative fractions are raised to the minimum so that a bar stays visible, 7.0 is
    // cut to 1.0, and 0.5 passes through unchanged.
    const std::pair<double, double> cases[] = {{0.0, SizeBar::kMinimumFraction},
                                               {-1.0, SizeBar::kMinimumFraction},
                                               {0.5, 0.5},
                                               {7.0, 1.0}};
    for (const auto& [in, shown] : cases) EXPECT_DOUBLE_EQ(SizeBar::shownFraction(in), shown) << in;
    EXPECT_EQ(TierChip::text(RiskTier::low), QStringLiteral("🟢  Safe to reclaim"));
    EXPECT_EQ(TierChip::color(RiskTier::review), QColor::fromRgb(0xE0A100));
    Badge2 badge(QStringLiteral("12 files"));
    EXPECT_EQ(badge.accessibleName(), QStringLiteral("12 files"));
    // The static sizeFor and a real badge must agree, so that code which measures before building
    // a badge reserves the right space.
    EXPECT_EQ(badge.sizeHint(), Badge2::sizeFor(QStringLiteral("12 files")));
}

}  // namespace vantorra
