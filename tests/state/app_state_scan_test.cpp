/*
 * Checks how the app state runs folder scans and keeps what the user sees consistent around them:
 * phase, selection, breadcrumb, result database and scan options. Most tests build a small file
 * tree, start a scan on it, pump events until the phase leaves scanning, then read the outcome
 * through scan(). Notifications are counted as well, because a missing or extra changed() is
 * treated as an error. The scan tests share a fixture that redirects TMPDIR, which lets them look
 * for leftover database files. The order of calls matters throughout, since startScan() enters the
 * scanning phase before it returns and finishes later.
 */
#include "services/scan/scan_store.h"
#include "services/scanner/scanner.h"
#include "services/settings_store.h"
#include "state/app_state.h"
#include "state/scan_session.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace vantorra;
using vantorra::test::TempTree;
using vantorra::test::waitUntil;

namespace {

// Counts `changed()` notifications.
struct ChangeCounter {
    // The slot captures the address of this counter, so a copy of it would not be counted up.
    explicit ChangeCounter(AppState* s) {
        QObject::connect(s, &AppState::changed, [this] { ++n; });
    }
    int count() const { return n; }
    void clear() { n = 0; }
    int n = 0;
};

// Uses symlink_status so that a link is judged itself, not its target: a dangling link still
// counts as existing.
bool exists(const std::string& p) {
    return std::filesystem::exists(std::filesystem::symlink_status(p));
}

// Database files go to a private temporary directory for the length of a test.
class AppStateScan : public ::testing::Test {
protected:
    // Must run before a test creates its AppState, as the scans place their databases below this
    // directory.
    void SetUp() override { _env.set("TMPDIR", tmp.path()); }
    // Starts a scan without awaiting it and waits for its end.
    void scanToEnd(AppState& s) {
        // The returned task is dropped here and the phase is watched instead. On a timeout the
        // ASSERT marks the test as failed but returns only from this helper, so the test body
        // carries on.
        s.startScan();
        ASSERT_TRUE(waitUntil([&] { return s.scan().phase() != ScanPhase::scanning; }));
    }
    // The tree being scanned. It is kept apart from tmp so that database files never show up in
    // the scanned sizes and counts.
    TempTree t;
    TempTree tmp;

private:
    // Declared after tmp, so it is destroyed first, while the temporary directory still exists.
    test::ScopedEnv _env;
};

}  // namespace

TEST(AppStateBasics, DefaultsNavigationThemeAndPhaseNames) {
    // Has to be set before the state is constructed, because the default scan root is taken from
    // HOME.
    test::ScopedEnv env("HOME", "/home/someone");
    AppState s;
    EXPECT_EQ(s.scanRoot(), "/home/someone");
    EXPECT_EQ(s.scan().phase(), ScanPhase::idle);
    EXPECT_EQ(s.navIndex(), 0);
    EXPECT_EQ(s.themeMode(), ThemeMode::system);
    EXPECT_FALSE(s.scan().elapsed());
    EXPECT_FALSE(s.scan().diskUsage());
    EXPECT_FALSE(s.scan().currentNode());

    ChangeCounter spy(&s);
    s.setNav(2);
    EXPECT_EQ(s.navIndex(), 2);
    std::vector<ThemeMode> seen;
    // Three steps make a full cycle from the default: system to light, dark and back to system.
    for (int i = 0; i < 3; ++i) {
        s.cycleTheme();
        seen.push_back(s.themeMode());
    }
    EXPECT_EQ(seen, (std::vector<ThemeMode>{ThemeMode::light, ThemeMode::dark, ThemeMode::system}));
    // One notification from setNav plus three from cycleTheme.
    EXPECT_EQ(spy.count(), 4);

    EXPECT_EQ(scanPhaseName(ScanPhase::idle), "ScanPhase.idle");
    EXPECT_EQ(scanPhaseName(ScanPhase::error), "ScanPhase.error");

    AppState given(std::string("/data"), ThemeMode::dark);
    EXPECT_EQ(given.scanRoot(), "/data");
    EXPECT_EQ(given.themeMode(), ThemeMode::dark);

    // Without HOME the default root falls back to "/".
    env.unset("HOME");
    AppState homeless;
    EXPECT_EQ(homeless.scanRoot(), "/");
}

TEST(AppStateBasics, SelectionNotifiesOnlyOnChange) {
    AppState s;
    ChangeCounter spy(&s);
    // No scan has run here: the selection accepts paths without checking them against a result.
    s.scan().setSelected("/b", true);
    s.scan().setSelected("/a", true);
    s.scan().setSelected("/b", true);  // already there
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(s.scan().selectedPaths(), (std::vector<std::string>{"/b", "/a"}));
    EXPECT_TRUE(s.scan().isSelected("/a"));
    s.scan().setSelected("/zzz", false);
    EXPECT_EQ(spy.count(), 2);
    s.scan().setSelected("/b", false);
    EXPECT_EQ(s.scan().selectedPaths(), std::vector<std::string>{"/a"});
    // "/a" is already selected, so only "/c" is added. The whole call notifies once, taking the
    // count from 3 to 4.
    s.scan().selectPaths({"/a", "/c"});
    EXPECT_EQ(s.scan().selectionCount(), 2);
    EXPECT_EQ(spy.count(), 4);
    s.scan().clearSelectedPaths();
    // Clearing an empty selection is silent, so the two calls raise the count only from 4 to 5.
    s.scan().clearSelectedPaths();
    EXPECT_EQ(spy.count(), 5);
    EXPECT_EQ(s.scan().selectionCount(), 0);
}

TEST_F(AppStateScan, FinishedScanOpensTheStoreAndTheRootTrail) {
    t.file("docs/a.txt", std::string(50, 'a'));
    t.file("docs/sub/b.txt", std::string(5, 'b'));
    t.file("top.bin", std::string(10, 't'));
    t.dir("empty");
    AppState s(t.path());
    s.scan().selectPaths({"/old"});
    ChangeCounter spy(&s);
    // The task is held rather than awaited, so the checks below see the state exactly as
    // startScan() leaves it: scanning, with a handle and start time, and the old selection
    // dropped.
    auto task = s.startScan();
    EXPECT_EQ(s.scan().phase(), ScanPhase::scanning);
    EXPECT_TRUE(s.scan().scanHandle());
    EXPECT_EQ(s.scan().selectionCount(), 0);
    EXPECT_TRUE(s.scan().scanStartedAt());
    s.startScan();  // ignored while scanning
    EXPECT_EQ(spy.count(), 1);
    waitForTask(std::move(task));

    EXPECT_EQ(s.scan().phase(), ScanPhase::done);
    // Just the start and the end notify for a tree this small.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_FALSE(s.scan().scanHandle());
    ASSERT_TRUE(s.scan().scanResult());
    EXPECT_EQ(s.scan().scanResult()->root, t.path());
    ASSERT_TRUE(s.scan().store());
    ASSERT_TRUE(s.scan().dbPath());
    EXPECT_EQ(*s.scan().dbPath(), s.scan().scanResult()->dbPath);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(s.scan().dbPath()->rfind(tmp.path() + "/vantorra/scan-", 0), 0u);
    EXPECT_TRUE(s.scan().diskUsage());
    ASSERT_EQ(s.scan().breadcrumb().size(), 1u);
    // A copy, because the drill-down below changes the breadcrumb this node comes from.
    const FsNode root = *s.scan().currentNode();
    EXPECT_EQ(root.path, t.path());
    ASSERT_EQ(root.children.size(), 3u);  // loaded with the root
    EXPECT_EQ(root.children[0].name, "docs");

    // Drill-down: files, rollups and empty folders are not entered.
    spy.clear();
    s.scan().drillInto(root.children[1]);  // top.bin
    s.scan().drillInto(root.children[2]);  // empty
    // Marked as a folder too, so that isRollup alone must be what stops the drill-down.
    FsNode rollup;
    rollup.isRollup = true;
    rollup.isDir = true;
    s.scan().drillInto(rollup);
    EXPECT_EQ(spy.count(), 0);
    s.scan().drillInto(root.children[0]);
    ASSERT_EQ(s.scan().breadcrumb().size(), 2u);
    FsNode docs = *s.scan().currentNode();
    ASSERT_EQ(docs.children.size(), 2u);
    // Picks the folder "sub" whichever way the two children are ordered.
    s.scan().drillInto(docs.children[0].isDir ? docs.children[0] : docs.children[1]);
    EXPECT_EQ(s.scan().breadcrumb().size(), 3u);
    EXPECT_EQ(spy.count(), 2);

    // With three entries the valid indexes are 0 to 2; -1 and 3 are ignored without a
    // notification.
    s.scan().breadcrumbTo(-1);
    s.scan().breadcrumbTo(3);
    EXPECT_EQ(spy.count(), 2);
    s.scan().breadcrumbTo(2);  // the last: nothing removed, still notifies
    EXPECT_EQ(spy.count(), 3);
    s.scan().breadcrumbTo(0);
    EXPECT_EQ(s.scan().breadcrumb().size(), 1u);
    EXPECT_EQ(s.scan().currentNode()->path, t.path());

    // childrenOf loads once into the given node.
    FsNode copy = *s.scan().store()->nodeByPath(t / "docs");
    EXPECT_TRUE(copy.children.empty());
    EXPECT_EQ(s.scan().childrenOf(copy).size(), 2u);
    EXPECT_EQ(copy.children.size(), 2u);

    // The next scan discards this one's files.
    const std::string first = *s.scan().dbPath();
    EXPECT_TRUE(exists(first));
    scanToEnd(s);
    EXPECT_EQ(s.scan().phase(), ScanPhase::done);
    EXPECT_NE(*s.scan().dbPath(), first);
    // SQLite may keep a write-ahead log and a shared-memory file beside the database, so they must
    // disappear with it.
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(exists(first + suffix));
}

TEST_F(AppStateScan, MissingRootEndsInError) {
    const std::string missing = t / "gone";
    AppState s(missing);
    scanToEnd(s);
    EXPECT_EQ(s.scan().phase(), ScanPhase::error);
    ASSERT_TRUE(s.scan().scanError());
    // The path appears twice: once in the message and once as the path detail.
    EXPECT_EQ(s.scan().scanError()->toStdString(), "FileSystemException: Root does not exist: " +
                                                       missing + ", path = '" + missing + "'");
    EXPECT_FALSE(s.scan().scanResult());
    EXPECT_FALSE(s.scan().store());
    EXPECT_TRUE(s.scan().breadcrumb().empty());

    // A retry after fixing the folder works.
    std::filesystem::create_directories(missing);
    scanToEnd(s);
    EXPECT_EQ(s.scan().phase(), ScanPhase::done);
    EXPECT_FALSE(s.scan().scanError());
}

TEST_F(AppStateScan, CancelLeavesNothingBehind) {
    // Spreads 2000 files over 20 folders to give the scan enough work to still be running when it
    // is cancelled.
    for (int i = 0; i < 2000; ++i) t.file("d" + std::to_string(i % 20) + "/" + std::to_string(i));
    AppState s(t.path());
    ChangeCounter spy(&s);
    auto task = s.startScan();
    ASSERT_TRUE(s.scan().scanHandle());
    // Read before cancel(), which drops the handle at once.
    const std::string db = s.scan().scanHandle()->dbPath();
    s.scan().cancel();
    EXPECT_EQ(s.scan().phase(), ScanPhase::idle);
    EXPECT_FALSE(s.scan().scanHandle());
    // The phase is already idle, but the run itself still has to wind down before the checks for
    // leftovers mean anything.
    waitForTask(std::move(task));
    EXPECT_EQ(s.scan().phase(), ScanPhase::idle);
    EXPECT_FALSE(s.scan().scanResult());
    EXPECT_FALSE(s.scan().store());
    EXPECT_FALSE(s.scan().dbPath());
    EXPECT_FALSE(s.scan().progress());
    EXPECT_EQ(spy.count(), 2);  // start, cancel; the late cancelled result changes nothing
    for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_FALSE(exists(db + suffix));
}

TEST_F(AppStateScan, ChangingTheFolderKeepsTheLastScanBrowsable) {
    t.file("a", "x");
    AppState s(t.path());
    scanToEnd(s);
    ChangeCounter spy(&s);
    // Setting the same root again also notifies, unlike the selection calls, hence a count of 2.
    s.setScanRoot(t.path());
    s.setScanRoot("/elsewhere");
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(s.scanRoot(), "/elsewhere");
    EXPECT_TRUE(s.scan().store());
    EXPECT_EQ(s.scan().breadcrumb().size(), 1u);
}

TEST_F(AppStateScan, DestroyedWhileScanning) {
    for (int i = 0; i < 500; ++i) t.file(std::to_string(i));
    std::string db;
    {
        AppState s(t.path());
        s.startScan();
        // Copied out because the path is needed after the state is gone.
        db = s.scan().scanHandle()->dbPath();
    }
    // Delivers events still queued after the state was destroyed; they must not depend on it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(exists(db));
}

// A cancelled run that resumes after a new scan has started leaves the new scan alone.
TEST_F(AppStateScan, ACancelledRunDoesNotTouchTheNextOne) {
    for (int i = 0; i < 3000; ++i)
        t.file("d" + std::to_string(i % 30) + "/f" + std::to_string(i), "x");
    AppState s(t.path());
    // Start, cancel and restart happen without returning to the event loop, so the first run can
    // only wind down while the second is active.
    s.startScan();
    s.scan().cancel();
    std::vector<ScanPhase> phases;
    int progressAfterRestart = 0;
    s.startScan();
    // Connected after the restart, so the earlier idle phase from cancel() is not recorded. An
    // idle seen here would have to come from the cancelled run resetting the new one.
    QObject::connect(&s, &AppState::changed, [&] {
        phases.push_back(s.scan().phase());
        if (s.scan().phase() == ScanPhase::scanning && s.scan().progress()) ++progressAfterRestart;
    });
    ASSERT_TRUE(waitUntil([&] { return s.scan().phase() != ScanPhase::scanning; }));
    EXPECT_EQ(s.scan().phase(), ScanPhase::done);
    EXPECT_EQ(std::count(phases.begin(), phases.end(), ScanPhase::idle), 0);
    EXPECT_GT(progressAfterRestart, 0);
    ASSERT_TRUE(s.scan().store());
    EXPECT_EQ(s.scan().store()->root()->fileCount, 3000);
    // Only the live scan's database is left.
    int dbs = 0;
    // Each match adds 1. Companion files ending in ".db-wal" or ".db-shm" have another extension
    // and are not counted.
    for (const auto& e : std::filesystem::recursive_directory_iterator(tmp.path()))
        dbs += e.path().extension() == ".db";
    EXPECT_EQ(dbs, 1);
}

TEST_F(AppStateScan, UntickingAndRemovalKeepTheSelectionConsistent) {
    const std::string a = t.file("a.txt", "aaa");
    const std::string b = t.file("b.txt", "bb");
    AppState s(t.path());
    scanToEnd(s);
    s.scan().setSelected(a, true);
    s.scan().setSelected(b, true);
    s.scan().setSelected(a, false);
    EXPECT_FALSE(s.scan().isSelected(a));
    EXPECT_EQ(s.scan().selectedPaths(), std::vector<std::string>{b});
    // Ticking again appends at the end, so the order becomes b, a instead of the original a, b.
    s.scan().setSelected(a, true);
    EXPECT_EQ(s.scan().selectedPaths(), (std::vector<std::string>{b, a}));
    // After a removal the path is neither listed nor answered as ticked, and can be ticked again.
    const auto result = vantorra::test::waitForTask(s.deletePermanently({a}));
    ASSERT_EQ(result.done.size(), 1u);
    EXPECT_FALSE(s.scan().isSelected(a));
    EXPECT_EQ(s.scan().selectedPaths(), std::vector<std::string>{b});
    s.scan().setSelected(a, true);
    EXPECT_TRUE(s.scan().isSelected(a));
    EXPECT_EQ(s.scan().selectionCount(), 2);
}

TEST_F(AppStateScan, ScanOptionsArePersistedAndApplyFromTheNextScanOn) {
    t.file("keep/a.txt", std::string(50, 'a'));
    t.file("skip/b.txt", std::string(5, 'b'));
    // Both states below share this store, which is how the second one gets to see the options of
    // the first.
    auto prefs = std::make_shared<test::MemoryPreferencesStore>();
    auto settings = std::make_shared<SettingsStore>(prefs);
    AppState s(false, false, AiSettings::defaults(), t.path(), ThemeMode::system, nullptr,
               settings);
    scanToEnd(s);
    EXPECT_EQ(s.scan().store()->root()->sizeBytes, 55);
    EXPECT_TRUE(s.scan().unscanned().empty());

    ChangeCounter spy(&s);
    s.addExcludedFolder(t / "skip");
    s.addExcludedFolder(t / "skip");  // once
    s.addExcludedFolder("");
    s.setCrossFileSystems(true);
    // Four calls but two notifications: the repeated folder and the empty path change nothing.
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(s.scanOptions().excluded, std::vector<std::string>{t / "skip"});
    // The scan on screen stays as it was.
    EXPECT_EQ(s.scan().store()->root()->sizeBytes, 55);
    EXPECT_TRUE(s.scan().unscanned().empty());

    // A new state reads them back, and its next scan leaves the folder out.
    AppState again(false, false, AiSettings::defaults(), t.path(), ThemeMode::system, nullptr,
                   settings);
    EXPECT_TRUE(again.scanOptions().crossFileSystems);
    EXPECT_EQ(again.scanOptions().excluded, std::vector<std::string>{t / "skip"});
    scanToEnd(again);
    // Only keep/a.txt is counted: 55 bytes less the 5 in skip. The excluded folder is still
    // reported, as unscanned.
    EXPECT_EQ(again.scan().store()->root()->sizeBytes, 50);
    ASSERT_EQ(again.scan().unscanned().size(), 1U);
    EXPECT_EQ(again.scan().unscanned()[0].path, t / "skip");
    EXPECT_EQ(again.scan().unscanned()[0].unscanned, Unscanned::excluded);

    again.removeExcludedFolder(t / "nothing");
    again.removeExcludedFolder(t / "skip");
    EXPECT_TRUE(again.scanOptions().excluded.empty());
    // Reads through a fresh SettingsStore to show that the removal reached the preferences and not
    // just the state in memory.
    EXPECT_EQ(SettingsStore(prefs).loadScanOptions().excluded, std::vector<std::string>{});
}
