/*
 * Drives ScanStateView through its idle, scanning and error faces, using temporary folder trees
 * and, in most tests, real scans. The small helpers read a face from outside, by accessible names,
 * object names and label positions. A scan started on an AppState reports back through its changed
 * signal; handlers connected to that signal compare the face with the session at that very moment,
 * and waitUntil turns the event loop until the run has ended. Handlers are connected before
 * startScan, since the first change is announced before that call hands control back.
 */
#include "elements/scan_state.h"

#include "elements/layout.h"
#include "elements/mac_permission_notice.h"
#include "features/cleanup/cleanup_page.h"
#include "features/screen_test_support.h"
#include "features/visualize/visualize_page.h"
#include "state/scan_session.h"
#include "support/accessible.h"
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

// Which of its faces the view shows, told by the one control each face offers.
bool showsIdle(QWidget& view) {
    return test::shownByAccessibleName<QPushButton>(&view, "Scan this folder") != nullptr;
}
bool showsScanning(QWidget& view) {
    return test::shownByAccessibleName<QPushButton>(&view, "Cancel") != nullptr;
}
bool showsError(QWidget& view) {
    return test::shownByAccessibleName<QPushButton>(&view, "Try again") != nullptr;
}

// The live progress face now shown, nullptr for none (a retired one is hidden first).
detail::ScanningView* scanningFace(QWidget& view) {
    // Several faces can be children of the view at once, so the first match of findChild could be
    // a retired one; only a face shown under the view counts.
    for (auto* face : view.findChildren<detail::ScanningView*>())
        if (test::shownUnder(face, &view)) return face;
    return nullptr;
}

// The statistics the scanning face shows, left to right, each as its value over its name: a
// block holds the value label above the name label, and a hidden block is not shown.
QList<QPair<QString, QString>> shownStats(QWidget* face) {
    QList<QPair<QString, QString>> stats;
    // The result follows the order of this list, not the order in which the widgets are found, so
    // callers can index it: 0 files, 1 folders, 2 measured, 3 throughput when present.
    for (const char* name : {"files", "folders", "measured", "throughput"}) {
        for (auto* label : face->findChildren<QLabel*>()) {
            QWidget* block = label->parentWidget();
            // isHidden tells whether the block itself was hidden, whatever its parents do, so this
            // also works while the window is not on screen.
            if (label->text() != QLatin1String(name) || block->isHidden()) continue;
            // Direct children come in the order they were added, so index 1 must be the name and
            // index 0 its value. The size check keeps at(0) and at(1) in range and skips any other
            // label that happens to have the same text.
            const auto inBlock = block->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
            if (inBlock.size() == 2 && inBlock.at(1) == label)
                stats.append({inBlock.at(0)->text(), label->text()});
        }
    }
    return stats;
}

// The path the live progress shows as being read.
QString currentPath(QWidget& face) {
    // text() gives the whole path even when the label draws a shortened one, so comparisons do not
    // depend on the width of the view.
    auto* path = face.findChild<ElidedLabel*>(QStringLiteral("scanCurrentPath"));
    return path ? path->text() : QString();
}

// Both pages embed the same view with their own title and subtitle; everything else on the idle
// face is shared. With no root given, the state is expected to start at the folder UiHome
// provides.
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
        QWidget& view = *c.view;
        EXPECT_TRUE(showsIdle(view));
        EXPECT_FALSE(showsScanning(view));
        EXPECT_FALSE(showsError(view));
        const char* safety =
            "Symlinks are never followed and system paths are protected. "
            "Every removal is re-checked by the Safety Engine.";
        for (const char* text :
             {c.title, c.subtitle, "Choose a folder and press Scan in the bar above.",
              "Current:", safety}) {
            EXPECT_NE(test::findByAccessibleName<QLabel>(&view, QString::fromUtf8(text)), nullptr);
        }
        // Relies on the folder label being the first ElidedLabel in the idle view; the assertion
        // guards the dereference that follows.
        auto* current = view.findChild<ElidedLabel*>();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->text(), QString::fromStdString(home.path()));
        // The Full Disk Access card belongs to macOS only.
        EXPECT_EQ(view.findChild<MacPermissionNotice*>() != nullptr,
                  MacPermissionNotice::appliesHere());
    }
    // A new root must reach a view that already exists, without a scan and without building the
    // page again. The folder need not exist for this.
    state.setScanRoot("/somewhere/else");
    EXPECT_EQ(cleanup.findChild<ScanStateView*>()->findChild<ElidedLabel*>()->text(),
              QStringLiteral("/somewhere/else"));
}

// The rate is files per second, and there is none until more than 400 ms have passed. At exactly
// 400 ms, 100 files would give 250, yet the answer is still empty; at 401 ms it is 100 * 1000 /
// 401 = 249.38, so 249.
TEST(ScanStateViewTest, ThroughputOnlyAfterFourTenthsOfASecond) {
    using V = detail::ScanningView;
    EXPECT_EQ(V::throughput(100, std::nullopt), std::nullopt);
    EXPECT_EQ(V::throughput(100, 0ms), std::nullopt);
    EXPECT_EQ(V::throughput(100, 400ms), std::nullopt);
    EXPECT_EQ(V::throughput(100, 401ms), 249);  // 249.38 rounds down
    EXPECT_EQ(V::throughput(100, 500ms), 200);
    EXPECT_EQ(V::throughput(5, 2000ms), 3);  // 2.5 rounds half away from zero
    // Zero files after enough time is a real rate of 0, which differs from having no rate.
    EXPECT_EQ(V::throughput(0, 10s), 0);
    EXPECT_EQ(V::throughput(1234567, 1000ms), 1234567);
}

// Runs a real scan of a real tree and follows every state the view passes through.
TEST(ScanStateViewTest, FollowsAScanFromStartToFinishWithoutFreezing) {
    UiHome home;
    // Since 60 and 7 share no factor, the indexes spread over 60 * 7 = 420 inner folders of seven
    // or eight files each. Sizes run from 0 to 49 bytes, so empty files are covered too.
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
    // The timer fires on the interface thread and only while its event loop runs, so a blocked
    // thread would leave ticks unchanged.
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(1);

    // Limits the checks below to the first change seen while scanning; later ones may carry
    // progress and would no longer show zeros.
    bool checkedFirst = false;
    // Qt calls slots in the order they were connected, so connecting after the view was built lets
    // any slot it connected itself run first.
    QObject::connect(&state, &AppState::changed, &view, [&] {
        if (state.scan().phase() != ScanPhase::scanning || checkedFirst) return;
        checkedFirst = true;
        // Before the first progress message: zeros, no throughput, the scan root as path.
        auto* scanning = scanningFace(view);
        ASSERT_NE(scanning, nullptr);
        const auto stats = shownStats(scanning);
        // Three, not four: the throughput block stays hidden as long as there is no rate.
        ASSERT_EQ(stats.size(), 3);
        EXPECT_EQ(stats[0], qMakePair(QStringLiteral("0"), QStringLiteral("files")));
        EXPECT_EQ(stats[1], qMakePair(QStringLiteral("0"), QStringLiteral("folders")));
        EXPECT_EQ(stats[2], qMakePair(QStringLiteral("0 B"), QStringLiteral("measured")));
        EXPECT_EQ(currentPath(*scanning), QString::fromStdString(home.tree() / "big"));
        EXPECT_TRUE(showsScanning(view));
    });
    // 3000 files: the worker reports progress at least once before the end; watch from
    // the start, as the messages may all arrive while the picture below is taken.
    bool sawProgress = false;
    QObject::connect(&state, &AppState::changed, &view, [&] {
        if (state.scan().phase() == ScanPhase::scanning && state.scan().progress() &&
            scanningFace(view))
            sawProgress = true;
    });
    // No event loop runs between this call and the next check, so the scanning phase must be
    // entered and announced before startScan gives control back.
    detach(state.startScan(), "scan");
    EXPECT_TRUE(checkedFirst);
    // Shown, the view pulses; hidden, it stops, so an idle window costs nothing.
    auto* scanning = scanningFace(view);
    ASSERT_NE(scanning, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return scanning->isVisible(); }));
    auto* pulse = scanning->findChild<QPropertyAnimation*>();
    ASSERT_NE(pulse, nullptr);
    EXPECT_EQ(pulse->state(), QAbstractAnimation::Running);
    view.hide();
    // Checked with no event loop in between, so the hiding itself has to stop the pulse.
    EXPECT_NE(pulse->state(), QAbstractAnimation::Running);
    view.show();
    EXPECT_FALSE(showsIdle(view));
    test::saveShot(&view, QStringLiteral("scan-scanning-start-light"));
    // Taken after the picture, so that beats counted while it was made do not pass for beats
    // during the wait below.
    const int ticksAtStart = ticks;
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
    EXPECT_TRUE(sawProgress);
    EXPECT_GT(ticks, ticksAtStart);  // the event loop ran during the scan
    // The view has no face for a finished scan and returns to the idle one. This is waited for
    // separately, as the phase may change before the face does.
    ASSERT_TRUE(test::waitUntil([&] { return showsIdle(view); }));
    EXPECT_FALSE(showsScanning(view));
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
    // A copy kept outside the handler, so the last progress can still be examined once the scan is
    // over.
    std::optional<ScanProgress> last;
    QStringList seenFiles;
    QObject::connect(&state, &AppState::changed, &view, [&] {
        auto* scanning = scanningFace(view);
        if (state.scan().phase() != ScanPhase::scanning || !state.scan().progress() || !scanning)
            return;
        last = state.scan().progress();
        const auto stats = shownStats(scanning);
        // Collected to prove that the handler got past its early return; otherwise its
        // expectations might never have run.
        seenFiles << stats[0].first;
        // The expected texts come from the same Format functions, so these lines check that each
        // number lands in the right block, not how it is written.
        EXPECT_EQ(stats[0].first, QString::fromStdString(Format::count(last->files)));
        EXPECT_EQ(stats[1].first, QString::fromStdString(Format::count(last->dirs)));
        EXPECT_EQ(stats[2].first, QString::fromStdString(Format::bytes(last->bytes)));
        EXPECT_EQ(currentPath(*scanning), QString::fromStdString(last->currentPath));
        // The expected number of blocks depends on how fast the machine is: 1500 files after 300
        // ms give no rate and three blocks, after 500 ms a rate of 3000 and four.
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
    // Stops the test here if no progress came, before last is dereferenced below.
    ASSERT_TRUE(last);
    EXPECT_FALSE(seenFiles.isEmpty());
    // A lower bound, because a later message with a higher count may have replaced the first.
    EXPECT_GE(last->files, 1500);
}

TEST(ScanStateViewTest, ErrorViewOffersARetryOfTheSameFolder) {
    UiHome home;
    // Only the path is built here; nothing is created on disk yet, which is what makes the first
    // scan fail.
    const std::string missing = home.tree() / "nowhere";
    AppState state(missing, ThemeMode::light);
    ScanStateView view(state, QStringLiteral("T"), QStringLiteral("S"));
    view.resize(900, 700);
    view.show();
    detach(state.startScan(), "scan");
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::error; }));
    ASSERT_TRUE(test::waitUntil([&] { return showsError(view); }));
    EXPECT_NE(test::findByAccessibleName<QLabel>(&view, "Scan could not complete"), nullptr);
    EXPECT_TRUE(state.scan().scanError()->contains(QStringLiteral("Root does not exist")));
    // The reason kept in the session must also be readable on the face, not just the general
    // heading.
    EXPECT_NE(test::findByAccessibleName<QLabel>(&view, *state.scan().scanError()), nullptr);
    test::saveShot(&view, QStringLiteral("scan-error-light"));

    // Retry scans the current root again; this time it exists.
    home.tree().file("nowhere/x.txt", "hi");
    // The root is never set again in this test, so a successful run shows that the button uses the
    // root the state already holds.
    test::pressByAccessibleName<QPushButton>(&view, "Try again");
    EXPECT_EQ(state.scan().phase(), ScanPhase::scanning);
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
    // Must hold before the result is dereferenced on the next line.
    ASSERT_TRUE(state.scan().scanResult());
    EXPECT_EQ(state.scan().scanResult()->root, missing);
}

TEST(ScanStateViewTest, IdleScanButtonStartsAScan) {
    UiHome home;
    home.tree().file("one/file.txt", "1");
    AppState state(home.tree() / "one", ThemeMode::light);
    // This view is never shown as a window, so isVisible would be false for every control in it.
    // The helpers have to judge by what is hidden inside the view instead.
    ScanStateView view(state, QStringLiteral("T"), QStringLiteral("S"));
    test::pressByAccessibleName<QPushButton>(&view, "Scan this folder");
    EXPECT_EQ(state.scan().phase(), ScanPhase::scanning);
    EXPECT_TRUE(showsScanning(view));
    ASSERT_TRUE(test::waitUntil([&] { return state.scan().phase() == ScanPhase::done; }));
}

}  // namespace
}  // namespace vantorra
