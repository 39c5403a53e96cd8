#include "elements/scan_state.h"

#include "elements/layout.h"
#include "elements/mac_permission_notice.h"
#include "features/cleanup/cleanup_page.h"
#include "features/screen_test_support.h"
#include "features/visualize/visualize_page.h"
#include "state/scan_session.h"
#include "util/format.h"
#include "util/guarded_zone.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

namespace vantorra {
namespace {

using namespace std::chrono_literals;
using test::UiHome;

TEST(ScanStateViewTest, IdleCardsForCleanupAndVisualize) {
    UiHome home;
    AppState state(std::nullopt, ThemeMode::light);
    CleanupPage cleanup(state);
    VisualizePage visualize(state);
    struct Case {
        ScanStateView* view;
        const char* title;
        const char* subtitle;
    } cases[] = {
        {cleanup.findChild<ScanStateView*>(), "Find clutter to clean",
         "The Cleanup Copilot works from a completed scan. Scan a folder to surface provably-safe "
         "items, each "
         "explained."},
        {visualize.findChild<ScanStateView*>(), "Visualize your disk",
         "Scan a folder to explore it as a treemap or a descending size list, then select items to "
         "act on."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        auto* idle = c.view->idleView();
        ASSERT_NE(idle, nullptr);
        EXPECT_EQ(c.view->scanningView(), nullptr);
        EXPECT_EQ(c.view->errorView(), nullptr);
        EXPECT_EQ(idle->titleText(), QString::fromUtf8(c.title));
        EXPECT_EQ(idle->subtitleText(), QString::fromUtf8(c.subtitle));
        EXPECT_EQ(idle->noteText(),
                  QStringLiteral("Choose a folder and press Scan in the bar above. Current: ") +
                      QString::fromStdString(home.path()));
        EXPECT_EQ(idle->scanButton()->text(), QStringLiteral("Scan this folder"));
        auto* safety = idle->findChild<QLabel*>(QStringLiteral("safetyNote"));
        ASSERT_NE(safety, nullptr);
        EXPECT_EQ(safety->text(),
                  QStringLiteral("Symlinks are never followed and system paths are protected. "
                                 "Every removal is re-checked by the Safety Engine."));
        // The Full Disk Access card belongs to macOS only.
        EXPECT_EQ(idle->notice() != nullptr, MacPermissionNotice::appliesHere());
    }
    state.setScanRoot("/somewhere/else");
    EXPECT_TRUE(cleanup.findChild<ScanStateView*>()->idleView()->noteText().endsWith(
        QStringLiteral("Current: /somewhere/else")));
}

TEST(ScanStateViewTest, ThroughputOnlyAfterFourTenthsOfASecond) {
    using V = detail::ScanningView;
    EXPECT_EQ(V::throughput(100, std::nullopt), std::nullopt);
    EXPECT_EQ(V::throughput(100, 0ms), std::nullopt);
    EXPECT_EQ(V::throughput(100, 400ms), std::nullopt);
    EXPECT_EQ(V::throughput(100, 401ms), 249);  // 249.38 rounds down
    EXPECT_EQ(V::throughput(100, 500ms), 200);
    EXPECT_EQ(V::throughput(5, 2000ms), 3);  // 2.5 rounds half away from zero
    EXPECT_EQ(V::throughput(0, 10s), 0);
    EXPECT_EQ(V::throughput(1234567, 1000ms), 1234567);
}

// Runs a real scan of a real tree and follows every state the view passes through.
TEST(ScanStateViewTest, FollowsAScanFromStartToFinishWithoutFreezing) {
    UiHome home;
    for (int i = 0; i < 3000; ++i) {
        home.tree().file("big/d" + std::to_string(i % 60) + "/s" + std::to_string(i % 7) + "/f" +
                             std::to_string(i),
                         std::string(i % 50, 'q'));
    }
    AppState state(home.tree() / "big", ThemeMode::light);
    ScanStateView view(state, QStringLiteral("T"), QStringLiteral("S"));
    view.resize(900, 700);
    view.show();

    // The interface thread keeps turning while the worker walks.
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(1);

    bool checkedFirst = false;
    QObject::connect(&state, &AppState::changed, &view, [&] {
        if (state.scan().phase() != ScanPhase::scanning || checkedFirst) return;
        checkedFirst = true;
        // Before the first progress message: zeros, no throughput, the scan root as path.
        auto* scanning = view.scanningView();
        ASSERT_NE(scanning, nullptr);
        const auto stats = scanning->stats();
        ASSERT_EQ(stats.size(), 3);
        EXPECT_EQ(stats[0], qMakePair(QStringLiteral("0"), QStringLiteral("files")));
        EXPECT_EQ(stats[1], qMakePair(QStringLiteral("0"), QStringLiteral("folders")));
        EXPECT_EQ(stats[2], qMakePair(QStringLiteral("0 B"), QStringLiteral("measured")));
        EXPECT_EQ(scanning->currentPathText(), QString::fromStdString(home.tree() / "big"));
        EXPECT_EQ(scanning->cancelButton()->text(), QStringLiteral("Cancel"));
    });
    // 3000 files: the worker reports progress at least once before the end; watch from
    // the start, as the messages may all arrive while the picture below is taken.
    bool sawProgress = false;
    QObject::connect(&state, &AppState::changed, &view, [&] {
        if (state.scan().phase() == ScanPhase::scanning && state.scan().progress() &&
            view.scanningView())
            sawProgress = true;
    });
    detach(state.startScan(), "scan");
    EXPECT_TRUE(checkedFirst);
    // Shown, the view pulses; hidden, it stops, so an idle window costs nothing.
    auto* scanning = view.scanningView();
    ASSERT_NE(scanning, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return scanning->isVisible(); }));
    EXPECT_EQ(scanning->pulse()->state(), QAbstractAnimation::Running);
    view.hide();
    EXPECT_NE(scanning->pulse()->state(), QAbstractAnimation::Running);
    view.show();
    EXPECT_EQ(view.idleView(), nullptr);
    test::saveShot(&view, QStringLiteral("scan-scanning-start-light"));
    const int ticksAtStart = ticks;
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
    EXPECT_TRUE(sawProgress);
    EXPECT_GT(ticks, ticksAtStart);  // the event loop ran during the scan
    ASSERT_TRUE(test::waitUntil([&] { return view.idleView() != nullptr; }));
    EXPECT_EQ(view.scanningView(), nullptr);
}

TEST(ScanStateViewTest, ScanningViewShowsTheLatestProgress) {
    UiHome home;
    // Progress comes every 1500 files: 4000 files give messages before the end.
    for (int i = 0; i < 4000; ++i)
        home.tree().file("p/d" + std::to_string(i % 9) + "/f" + std::to_string(i), "abc");
    AppState state(home.tree() / "p", ThemeMode::light);
    ScanStateView view(state, QStringLiteral("T"), QStringLiteral("S"));
    view.resize(900, 700);
    view.show();
    std::optional<ScanProgress> last;
    QStringList seenFiles;
    QObject::connect(&state, &AppState::changed, &view, [&] {
        if (state.scan().phase() != ScanPhase::scanning || !state.scan().progress() ||
            !view.scanningView())
            return;
        last = state.scan().progress();
        const auto stats = view.scanningView()->stats();
        seenFiles << stats[0].first;
        EXPECT_EQ(stats[0].first, QString::fromStdString(Format::count(last->files)));
        EXPECT_EQ(stats[1].first, QString::fromStdString(Format::count(last->dirs)));
        EXPECT_EQ(stats[2].first, QString::fromStdString(Format::bytes(last->bytes)));
        EXPECT_EQ(view.scanningView()->currentPathText(),
                  QString::fromStdString(last->currentPath));
        const auto rate = detail::ScanningView::throughput(last->files, state.scan().elapsed());
        EXPECT_EQ(stats.size(), rate ? 4 : 3);
        if (rate) {
            EXPECT_EQ(stats[3],
                      qMakePair(QString::fromStdString(Format::count(*rate)) + QStringLiteral("/s"),
                                QStringLiteral("throughput")));
        }
    });
    detach(state.startScan(), "scan");
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
    ASSERT_TRUE(last);
    EXPECT_FALSE(seenFiles.isEmpty());
    EXPECT_GE(last->files, 1500);
}

TEST(ScanStateViewTest, ErrorViewOffersARetryOfTheSameFolder) {
    UiHome home;
    const std::string missing = home.tree() / "nowhere";
    AppState state(missing, ThemeMode::light);
    ScanStateView view(state, QStringLiteral("T"), QStringLiteral("S"));
    view.resize(900, 700);
    view.show();
    detach(state.startScan(), "scan");
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::error; }));
    ASSERT_TRUE(test::waitUntil([&] { return view.errorView() != nullptr; }));
    auto* error = view.errorView();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->empty()->titleLabel()->text(), QStringLiteral("Scan could not complete"));
    EXPECT_EQ(error->empty()->messageLabel()->text(), *state.scan().scanError());
    EXPECT_TRUE(
        error->empty()->messageLabel()->text().contains(QStringLiteral("Root does not exist")));
    EXPECT_EQ(error->empty()->action()->text(), QStringLiteral("Try again"));
    test::saveShot(&view, QStringLiteral("scan-error-light"));

    // Retry scans the current root again; this time it exists.
    home.tree().file("nowhere/x.txt", "hi");
    error->empty()->action()->click();
    EXPECT_EQ(state.scan().phase(), ScanPhase::scanning);
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
    ASSERT_TRUE(state.scan().scanResult());
    EXPECT_EQ(state.scan().scanResult()->root, missing);
}

TEST(ScanStateViewTest, IdleScanButtonStartsAScan) {
    UiHome home;
    home.tree().file("one/file.txt", "1");
    AppState state(home.tree() / "one", ThemeMode::light);
    ScanStateView view(state, QStringLiteral("T"), QStringLiteral("S"));
    view.idleView()->scanButton()->click();
    EXPECT_EQ(state.scan().phase(), ScanPhase::scanning);
    EXPECT_NE(view.scanningView(), nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
}

}  // namespace
}  // namespace vantorra
