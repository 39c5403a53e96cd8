#include "services/quarantine_files.h"
#include "services/quarantine_service.h"
#include "services/safety_engine.h"
#include "services/scan/scan_store.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "support/async_support.h"
#include "support/scan_support.h"
#include "support/test_support.h"
#include "util/posix_fs.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace vantorra;
using vantorra::test::ScopedEnv;
using vantorra::test::TempTree;
using vantorra::test::waitForTask;
using vantorra::test::waitUntil;
namespace fs = std::filesystem;

namespace {

bool exists(const std::string& p) {
    return posix_fs::existsNoFollow(p);
}

using vantorra::test::readAll;

struct ChangeCounter {
    explicit ChangeCounter(AppState* s) {
        QObject::connect(s, &AppState::changed, [this] { ++n; });
    }
    int n = 0;
};

// A home with a scanned work folder; quarantine, Trash and scan databases all live in it.
class AppStateRemoval : public ::testing::Test {
protected:
    AppStateRemoval() {
        env.set("HOME", home);
        env.set("TMPDIR", t.dir("tmp"));
        env.set("XDG_DATA_HOME", t.path() + "/data");
    }
    std::unique_ptr<AppState> scanned() {
        auto s = std::make_unique<AppState>(work);
        s->startScan();
        EXPECT_TRUE(waitUntil([&] { return s->scan().phase() != ScanPhase::scanning; }));
        EXPECT_EQ(s->scan().phase(), ScanPhase::done);
        return s;
    }
    Finding finding(const std::string& path, std::int64_t size) const {
        Finding f;
        f.id = "f-" + std::to_string(size);
        f.category = ClutterCategory::devArtifact;
        f.path = path;
        f.name = posix_fs::baseName(path);
        f.sizeBytes = size;
        f.fileCount = 1;
        f.tier = RiskTier::low;
        f.lastModified = QDateTime::currentDateTime().addDays(-100);
        return f;
    }

    TempTree t;
    std::string home = t.dir("home");
    std::string work = t.dir("home/work");
    ScopedEnv env;
};

// Records every path an action was given and checks that no two actions overlap.
std::vector<std::string> g_acted;
int g_running = 0;
bool g_overlapped = false;

std::mutex g_mutex;

// Runs on the removal's worker.
std::optional<std::string> slowAction(const std::string& canonicalPath) {
    {
        const std::lock_guard lock(g_mutex);
        if (++g_running > 1) g_overlapped = true;
        g_acted.push_back(canonicalPath);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const std::lock_guard lock(g_mutex);
    --g_running;
    if (canonicalPath.find("fail") != std::string::npos) return std::string("it failed");
    return std::nullopt;
}

// A run whose Trash or delete step is `step`.
QCoro::Task<RemovalReport> removeWith(AppState& s, const std::vector<std::string>& paths,
                                      RemovalKind kind, RemovalDesk::Action step) {
    s.removal().replaceStep(step);
    std::vector<RemovalTarget> targets;
    targets.reserve(paths.size());
    for (const auto& path : paths) targets.push_back(RemovalTarget{path, 0, std::nullopt});
    return s.remove(kind, std::move(targets));
}

}  // namespace

TEST_F(AppStateRemoval, SizeListQuarantineUpdatesIndexSelectionAndHistory) {
    t.file("home/work/build/a.o", std::string(300, 'a'));
    t.file("home/work/build/b.o", std::string(200, 'b'));
    t.file("home/work/keep.txt", std::string(7, 'k'));
    t.file("home/work/real/file", "r");
    t.symlink("home/work/link", work + "/real");
    auto s = scanned();
    const std::int64_t before = s->scan().store()->root()->sizeBytes;
    t.file("home/work/late/new.txt", "new");  // not in the index
    s->scan().selectPaths({work + "/build", work + "/keep.txt", work + "/link"});
    ChangeCounter spy(s.get());

    const auto outcome = waitForTask(s->moveSelectedToQuarantine(
        {work + "/build", work + "/link", work + "/late", work + "/gone"}));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->batch.items.size(), 2u);
    EXPECT_EQ(outcome->batch.items[0].originalPath, work + "/build");
    EXPECT_EQ(outcome->batch.items[0].sizeBytes, 500);  // from the index
    EXPECT_EQ(outcome->batch.items[0].fileCount, 2);
    EXPECT_EQ(outcome->batch.items[1].sizeBytes, 0);  // unknown to the index
    EXPECT_EQ(outcome->batch.items[1].fileCount, 1);
    EXPECT_EQ(outcome->batch.items[1].category, ClutterCategory::temp);
    EXPECT_EQ(outcome->batch.items[1].tier, RiskTier::review);

    EXPECT_EQ(s->removal().lastBlocked().entries(),
              (std::vector<PathMessages::Entry>{
                  {work + "/link", "Path is a symlink; links are never deleted"},
                  {work + "/gone", "No longer exists"}}));
    EXPECT_EQ(s->scan().selectedPaths(),
              (std::vector<std::string>{work + "/keep.txt", work + "/link"}));
    EXPECT_FALSE(s->scan().store()->nodeByPath(work + "/build"));
    EXPECT_EQ(s->scan().store()->root()->sizeBytes, before - 500);
    EXPECT_EQ(s->scan().breadcrumb().at(0).sizeBytes, before - 500);
    EXPECT_EQ(s->removal().batches().size(), 1u);
    EXPECT_GE(spy.n, 1);
    EXPECT_TRUE(exists(work + "/real/file"));

    // Only refusals: no batch at all, one entry per path.
    const auto none = waitForTask(s->moveSelectedToQuarantine({work + "/link", "relative"}));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->batch.id, "none");
    EXPECT_EQ(none->batch.directory, "");
    EXPECT_EQ(s->removal().lastBlocked().size(), 2u);
    EXPECT_EQ(s->removal().batches().size(), 1u);
    EXPECT_FALSE(waitForTask(s->moveSelectedToQuarantine({})));

    // History: restore puts it back.
    const auto problems = waitForTask(s->restoreBatch(s->removal().batches().at(0)));
    ASSERT_TRUE(problems);
    EXPECT_TRUE(problems->empty());
    EXPECT_EQ(readAll(work + "/build/a.o"), std::string(300, 'a'));
    EXPECT_TRUE(s->removal().batches().empty());
}

TEST_F(AppStateRemoval, TrashAndDeleteCutTheTrailBackAndReportPerPath) {
    t.file("home/work/a/b/c/deep.bin", std::string(100, 'd'));
    t.file("home/work/a/sib.bin", std::string(10, 's'));
    t.file("home/work/x.log", std::string(5, 'x'));
    t.file("home/work/real/data", "data");
    t.symlink("home/work/via", work + "/real");
    auto s = scanned();
    FsNode root = *s->scan().currentNode();
    const auto a = std::find_if(root.children.begin(), root.children.end(),
                                [&](const FsNode& n) { return n.path == work + "/a"; });
    ASSERT_NE(a, root.children.end());
    s->scan().drillInto(*a);
    FsNode aNode = *s->scan().currentNode();
    s->scan().drillInto(*s->scan().store()->nodeByPath(work + "/a/b"));
    ASSERT_EQ(s->scan().breadcrumb().size(), 3u);
    s->scan().selectPaths({work + "/a/b", work + "/x.log"});

    const RemovalResult bin = waitForTask(s->moveToBin({work + "/a/b", work + "/via/data"}));
    EXPECT_EQ(bin.done, (std::vector<std::string>{work + "/a/b", work + "/real/data"}));
    EXPECT_TRUE(bin.blocked.empty());
    EXPECT_TRUE(exists(t.path() + "/data/Trash/files/b/c/deep.bin"));
    EXPECT_TRUE(exists(t.path() + "/data/Trash/info/b.trashinfo"));
    ASSERT_EQ(s->scan().breadcrumb().size(), 2u);  // cut back to a
    EXPECT_EQ(s->scan().currentNode()->path, work + "/a");
    EXPECT_EQ(s->scan().currentNode()->sizeBytes, 10);
    EXPECT_FALSE(s->scan().currentNode()->children.empty());
    EXPECT_EQ(s->scan().selectedPaths(), std::vector<std::string>{work + "/x.log"});

    const RemovalResult del = waitForTask(s->deletePermanently(
        {work + "/a", work + "/x.log", work + "/gone", work + "/via", "/etc"}));
    EXPECT_EQ(del.done, (std::vector<std::string>{work + "/a", work + "/x.log"}));
    EXPECT_EQ(del.failed.entries(),
              (std::vector<PathMessages::Entry>{{work + "/gone", "No longer exists"}}));
    EXPECT_EQ(del.blocked.entries(),
              (std::vector<PathMessages::Entry>{
                  {work + "/via", "Path is a symlink; links are never deleted"},
                  {"/etc", "Path escapes the chosen scope after canonicalization"}}));
    EXPECT_FALSE(exists(work + "/a"));
    EXPECT_TRUE(exists(work + "/via"));
    ASSERT_EQ(s->scan().breadcrumb().size(), 1u);
    EXPECT_EQ(s->removal().lastBlocked().size(), 3u);
    EXPECT_EQ(*s->removal().lastBlocked().find(work + "/gone"), "No longer exists");
    EXPECT_TRUE(s->scan().selectedPaths().empty());
    EXPECT_FALSE(s->scan().store()->nodeByPath(work + "/x.log"));
    (void)aNode;
}

// After a removal the "Disk: … free" figures are the file system's again (here a tmpfs of its
// own, so exactly what left it); the index keeps the ones the scan stored.
TEST_F(AppStateRemoval, ARemovalReadsTheDiskAgainAndLeavesTheScansFigures) {
    vantorra::test::TmpfsMount mount(work);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    t.file("home/work/big.bin", std::string(1 << 20, 'b'));
    t.file("home/work/keep.txt", "k");
    auto s = scanned();
    const auto before = s->scan().diskUsage();
    ASSERT_TRUE(before.has_value());
    const RemovalResult del = waitForTask(s->deletePermanently({work + "/big.bin"}));
    ASSERT_EQ(del.done, std::vector<std::string>{work + "/big.bin"});
    const auto after = s->scan().diskUsage();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->freeBytes - before->freeBytes, 1 << 20);
    EXPECT_EQ(after->totalBytes, before->totalBytes);
    EXPECT_EQ(s->scan().store()->diskUsage()->freeBytes, before->freeBytes);
}

// The quarantine on the same disk frees nothing until emptied; emptying reads the disk again.
TEST_F(AppStateRemoval, EmptyingReadsTheDiskAgain) {
    vantorra::test::TmpfsMount mount(home);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    t.file("home/work/big.bin", std::string(1 << 20, 'b'));
    t.file("home/work/keep.txt", "k");
    auto s = scanned();
    const auto quarantined = waitForTask(s->moveSelectedToQuarantine({work + "/big.bin"}));
    ASSERT_TRUE(quarantined.has_value());
    const auto held = s->scan().diskUsage();
    ASSERT_TRUE(held.has_value());
    const RemovalReport emptied =
        waitForTask(s->remove(RemovalKind::empty, {RemovalTarget::of(quarantined->batch)}));
    ASSERT_FALSE(emptied.busy);
    const auto after = s->scan().diskUsage();
    ASSERT_TRUE(after.has_value());
    EXPECT_GE(after->freeBytes - held->freeBytes, 1 << 20);
}

TEST_F(AppStateRemoval, RemovalRunsOnePathAfterAnotherOnCanonicalPaths) {
    t.file("home/work/one");
    t.file("home/work/fail-two");
    t.file("home/work/real/three");
    t.symlink("home/work/via", work + "/real");
    auto s = scanned();
    g_acted.clear();
    g_overlapped = false;
    const RemovalReport r = waitForTask(removeWith(
        *s, {work + "/one", work + "/fail-two", work + "/via/three", work + "/../work/one"},
        RemovalKind::erase, &slowAction));
    EXPECT_FALSE(g_overlapped);
    EXPECT_EQ(g_acted, (std::vector<std::string>{work + "/one", work + "/fail-two",
                                                 work + "/real/three", work + "/one"}));
    EXPECT_EQ(r.done,
              (std::vector<std::string>{work + "/one", work + "/real/three", work + "/one"}));
    EXPECT_EQ(*r.failed.find(work + "/fail-two"), "it failed");
}

// The state may go while its runs still wait on workers: each run ends on its own without
// touching the state again, and what reached the disk stays done.
TEST_F(AppStateRemoval, RunsOutliveTheStateThatStartedThem) {
    t.file("home/work/build/a.o", std::string(300, 'a'));
    t.file("home/work/one");
    t.file("home/work/two");
    g_acted.clear();
    auto quarantining = scanned();
    auto moved = quarantining->moveSelectedToQuarantine({work + "/build"});
    quarantining.reset();
    auto deleting = scanned();
    auto removed =
        removeWith(*deleting, {work + "/one", work + "/two"}, RemovalKind::erase, &slowAction);
    deleting.reset();
    auto detecting = scanned();
    auto detected = detecting->runCleanupScan();
    detecting.reset();
    auto scanning = std::make_unique<AppState>(work);
    auto scanned = scanning->startScan();
    scanning.reset();

    const auto outcome = waitForTask(std::move(moved));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->batch.items.size(), 1u);
    EXPECT_FALSE(exists(work + "/build"));
    waitForTask(std::move(removed));
    // The worker stops before its next step once the state is gone: at most the step it was on.
    EXPECT_LE(g_acted.size(), 1u);
    if (!g_acted.empty()) {
        EXPECT_EQ(g_acted.front(), work + "/one");
    }
    waitForTask(std::move(detected));
    waitForTask(std::move(scanned));
    EXPECT_EQ(AppState(work).removal().batches().size(), 1u);
}

TEST_F(AppStateRemoval, HistoryIsReadAtStartAndEmptiedBatchByBatch) {
    t.file("home/work/p");
    t.file("home/work/q");
    QuarantineService service(home, SafetyEngine(OsProfile::linux(home)));
    const auto first = service.quarantine({finding(work + "/p", 1)}, work);
    const auto second = service.quarantine({finding(work + "/q", 2)}, work);
    AppState s(work);
    ASSERT_EQ(s.removal().batches().size(), 2u);
    EXPECT_EQ(s.removal().batches()[0].id, second.batch.id);

    fs::remove_all(first.batch.directory);  // already gone: emptying it fails, the rest goes on
    s.removal().refreshHistory();
    ASSERT_EQ(s.removal().batches().size(), 1u);
    const auto gone = first.batch;
    EXPECT_THROW(waitForTask(s.emptyBatch(gone)), quarantine_files::FileSystemError);
    EXPECT_EQ(s.removal().batches().size(), 1u);
    EXPECT_FALSE(s.removal().removing());
    waitForTask(s.emptyAll());
    EXPECT_TRUE(s.removal().batches().empty());
    EXPECT_FALSE(exists(second.batch.directory));
    EXPECT_FALSE(waitForTask(s.revealPath(work + "/gone")).ok);
}

TEST_F(AppStateRemoval, ApprovingThePlanQuarantinesOnlyWhatIsStillSafe) {
    t.file("home/work/proj/node_modules/m.js", std::string(40, 'm'));
    t.file("home/work/proj/target/t.o", std::string(30, 't'));
    t.file("home/work/elsewhere/x", "x");
    auto s = scanned();
    ChangeCounter spy(s.get());
    EXPECT_FALSE(waitForTask(s->approvePlan()));  // no plan
    EXPECT_EQ(spy.n, 0);

    s->board().apply({finding(work + "/proj/node_modules", 40), finding(work + "/proj/target", 30)},
                     work);
    ASSERT_TRUE(s->board().plan());
    ASSERT_EQ(s->board().plan()->selectedCount(), 2);
    // Swapped for a link since detection: refused at move time, the link's target untouched.
    fs::rename(work + "/proj/target", work + "/proj/target-real");
    fs::create_directory_symlink(work + "/elsewhere", work + "/proj/target");

    const auto outcome = waitForTask(s->approvePlan());
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->batch.items.size(), 1u);
    EXPECT_EQ(*outcome->errors.find(work + "/proj/target"),
              "Blocked by safety engine: Path is a symlink; links are never deleted");
    EXPECT_TRUE(exists(work + "/elsewhere/x"));
    ASSERT_TRUE(s->board().findings());
    ASSERT_EQ(s->board().findings()->size(), 1u);
    EXPECT_EQ(s->board().findings()->at(0).path, work + "/proj/target");
    ASSERT_TRUE(s->board().plan());
    EXPECT_EQ(s->board().plan()->items().size(), 1u);
    EXPECT_EQ(s->removal().batches().size(), 1u);
    EXPECT_FALSE(s->scan().store()->nodeByPath(work + "/proj/node_modules"));
    EXPECT_TRUE(s->removal().lastBlocked().empty());  // approving leaves it alone

    s->board().clearSelection();
    spy.n = 0;
    EXPECT_FALSE(waitForTask(s->approvePlan()));  // nothing ticked
    EXPECT_EQ(spy.n, 0);
}

TEST_F(AppStateRemoval, ABatchLeftWithoutManifestByAKilledRunIsRebuiltFromTheJournalAtStart) {
    // What a run killed between moves leaves: the batch folder with what was moved, the journal
    // naming it, no manifest. Item 1 was renamed but the kill came before "moved" was written;
    // item 2 was announced but never moved.
    const std::string quarantine = home + "/.vantorra/quarantine";
    const std::string dir = quarantine + "/20240507-093015";
    t.file("home/.vantorra/quarantine/20240507-093015/0_build/a.o", std::string(300, 'a'));
    t.file("home/.vantorra/quarantine/20240507-093015/0_build/sub/b.o", std::string(200, 'b'));
    t.file("home/.vantorra/quarantine/20240507-093015/1_notes.txt", "notes");
    t.file("home/work/keep.txt", "keep");
    t.file("home/.vantorra/quarantine/20240507-093015/.vantorra-partial-1-0/half", "h");
    // A folder with no journal events at all is not ours to describe.
    t.file("home/.vantorra/quarantine/stray/file", "s");
    auto line = [](const std::string& event, const std::string& rest) {
        return "{\"ts\":\"2024-05-07T09:30:15.250\",\"event\":\"" + event + "\"," + rest + "}\n";
    };
    std::ofstream(home + "/.vantorra/journal.log", std::ios::binary)
        // An earlier batch of the same id, emptied since: none of its items are this one's.
        << line("batch_begin", "\"id\":\"20240507-093015\",\"scopeRoot\":\"/old\",\"count\":1")
        << line("intent", "\"from\":\"/old/build\",\"to\":\"" + dir + "/0_build\"")
        << line("moved", "\"from\":\"/old/build\",\"to\":\"" + dir + "/0_build\"")
        << line("batch_done", "\"id\":\"20240507-093015\",\"moved\":1,\"errors\":0")
        << line("emptied", "\"id\":\"20240507-093015\"")
        << line("batch_begin",
                "\"id\":\"20240507-093015\",\"scopeRoot\":\"" + work + "\",\"count\":3")
        << line("intent", "\"from\":\"" + work + "/build\",\"to\":\"" + dir + "/0_build\"")
        << line("moved", "\"from\":\"" + work + "/build\",\"to\":\"" + dir + "/0_build\"")
        << line("intent", "\"from\":\"" + work + "/notes.txt\",\"to\":\"" + dir + "/1_notes.txt\"")
        << line("intent", "\"from\":\"" + work + "/keep.txt\",\"to\":\"" + dir + "/2_keep.txt\"");

    AppState s(work);
    ASSERT_EQ(s.removal().batches().size(), 1u);
    const QuarantineBatch b = s.removal().batches()[0];
    EXPECT_EQ(b.id, "20240507-093015");
    EXPECT_EQ(b.directory, dir);
    EXPECT_EQ(b.scopeRoot, work);
    EXPECT_EQ(b.timestamp, QDateTime(QDate(2024, 5, 7), QTime(9, 30, 15, 250)));
    ASSERT_EQ(b.items.size(), 2u);
    EXPECT_EQ(b.items[0].originalPath, work + "/build");
    EXPECT_EQ(b.items[0].quarantinePath, dir + "/0_build");
    EXPECT_EQ(b.items[0].sizeBytes, 500);
    EXPECT_EQ(b.items[0].fileCount, 2);
    EXPECT_EQ(b.items[1].originalPath, work + "/notes.txt");
    EXPECT_EQ(b.items[1].sizeBytes, 5);
    EXPECT_EQ(b.items[1].fileCount, 1);
    EXPECT_TRUE(exists(dir + "/manifest.json"));
    EXPECT_FALSE(exists(quarantine + "/stray/manifest.json"));

    EXPECT_EQ(waitForTask(s.restoreBatch(b)), PathMessages{});
    EXPECT_EQ(readAll(work + "/build/sub/b.o"), std::string(200, 'b'));
    EXPECT_EQ(readAll(work + "/notes.txt"), "notes");
    EXPECT_EQ(readAll(work + "/keep.txt"), "keep");
    EXPECT_TRUE(s.removal().batches().empty());
}

namespace {

// Removes the path; one named "loop" becomes a link to itself, so that what lay beneath it can
// no longer be looked at (ELOOP) though nothing says it is gone.
std::optional<std::string> loopInstead(const std::string& canonicalPath) {
    std::error_code ec;
    fs::remove_all(canonicalPath, ec);
    if (fs::path(canonicalPath).filename() == "loop")
        fs::create_symlink(fs::path(canonicalPath).filename(), canonicalPath, ec);
    return std::nullopt;
}

std::vector<std::pair<std::string, bool>> ticksOf(const AppState& s) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& item : s.board().plan()->items())
        out.emplace_back(item->finding.path, item->selected);
    return out;
}

}  // namespace

// A tick is the user's: every road a removal takes keeps the ticks of what remains, by path,
// including an unticked safe item that the rebuilt plan would tick by default.
TEST_F(AppStateRemoval, TicksSurviveEveryRemoval) {
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        t.file(std::string("home/work/") + name + "/cache/x", std::string(10, 'x'));
    auto s = scanned();
    std::vector<Finding> findings;
    for (const char* name : {"a", "b", "c", "d", "e", "f"})
        findings.push_back(finding(work + "/" + name + "/cache", 10));
    s->board().apply(findings, work);
    ASSERT_EQ(s->board().plan()->selectedCount(), 6);  // safe items start ticked
    const auto& items = s->board().plan()->items();
    s->board().toggleItem(items[0], false);  // a: kept by the user
    s->board().toggleItem(items[2], false);  // c: kept by the user

    struct Step {
        const char* name;
        RemovalKind kind;
        std::string path;
    };
    const std::vector<Step> steps = {
        {"Trash", RemovalKind::bin, work + "/b/cache"},
        {"delete", RemovalKind::erase, work + "/d/cache"},
        {"quarantine", RemovalKind::quarantine, work + "/e/cache"},
    };
    for (const auto& step : steps) {
        std::shared_ptr<const Finding> source;
        for (const auto& item : s->board().plan()->items())
            if (item->finding.path == step.path) source = item->source;
        ASSERT_TRUE(source) << step.name;
        const RemovalReport r =
            waitForTask(s->remove(step.kind, {RemovalTarget{step.path, 10, std::nullopt, source}}));
        EXPECT_EQ(r.done, std::vector<std::string>{step.path}) << step.name;
        for (const auto& [path, ticked] : ticksOf(*s)) {
            EXPECT_NE(path, step.path) << step.name;
            const bool kept = path == work + "/a/cache" || path == work + "/c/cache";
            EXPECT_EQ(ticked, !kept) << step.name << " " << path;
        }
    }
    EXPECT_EQ(s->board().plan()->items().size(), 3u);

    // Approving goes the same road.
    s->board().toggleItem(s->board().plan()->items()[0], true);  // a ticked again, c still kept
    ASSERT_TRUE(waitForTask(s->approvePlan()));
    EXPECT_EQ(ticksOf(*s), (std::vector<std::pair<std::string, bool>>{{work + "/c/cache", false}}));
}

// What is gone is what lies under a removed path and cannot be found any more; an entry that
// cannot be looked at for another reason stays listed.
TEST_F(AppStateRemoval, OnlyMissingEntriesCountAsGone) {
    t.file("home/work/loop/inner/x", "x");
    t.file("home/work/plain/x", "x");
    t.file("home/work/other/x", "x");
    auto s = scanned();
    s->board().apply({finding(work + "/loop/inner", 1), finding(work + "/plain", 1),
                      finding(work + "/other", 1)},
                     work);
    const RemovalReport r = waitForTask(
        removeWith(*s, {work + "/loop", work + "/plain"}, RemovalKind::erase, &loopInstead));
    ASSERT_EQ(r.done.size(), 2u);
    std::vector<std::string> left;
    const auto findings = s->board().findings();
    for (const auto& f : *findings) left.push_back(f.path);
    // "loop/inner" answers ELOOP, "plain" is a dangling name now: only the latter is gone.
    EXPECT_EQ(left, (std::vector<std::string>{work + "/loop/inner", work + "/other"}));
}

// One removal at a time: a second start is refused as busy, never as a safety refusal, and
// while it runs the screens hear of progress a few times a second, not once per path.
TEST_F(AppStateRemoval, ASecondRemovalIsBusyAndProgressIsBatched) {
    std::vector<std::string> paths;
    paths.reserve(120);
    for (int i = 0; i < 120; ++i) paths.push_back(t.file("home/work/f" + std::to_string(i)));
    auto s = scanned();
    ChangeCounter spy(s.get());
    int progressed = 0;
    QObject::connect(&s->removal(), &RemovalDesk::progressed, [&] { ++progressed; });
    g_acted.clear();
    QElapsedTimer clock;
    clock.start();
    auto first = removeWith(*s, paths, RemovalKind::erase, &slowAction);
    ASSERT_TRUE(s->removal().removing());
    const RemovalReport second =
        waitForTask(s->remove(RemovalKind::bin, {RemovalTarget{work + "/f0", 0, std::nullopt}}));
    EXPECT_TRUE(second.busy);
    EXPECT_TRUE(second.blocked.empty());
    EXPECT_TRUE(second.done.empty());
    const RemovalReport done = waitForTask(std::move(first));
    EXPECT_EQ(done.done.size(), 120u);
    const auto tenths = clock.elapsed() / 100;
    // The whole screen hears of the start and the end; the progress signal carries the first
    // step and at most one relayed step per tenth of a second (120 steps took ≥ 0.6 s).
    EXPECT_LE(spy.n, 3);
    EXPECT_GE(spy.n, 2);
    EXPECT_LE(progressed, 2 + tenths) << clock.elapsed() << " ms";
    EXPECT_GE(progressed, 1);
}

// History's restore and emptying go the one road: while another removal runs they are refused
// as busy and leave the batch alone; afterwards each tells the screens of its start and its end
// only (the index gains what a restore put back before that), with progress on the same relay.
TEST_F(AppStateRemoval, RestoreAndEmptyingGoTheOneRoad) {
    t.file("home/work/p", std::string(30, 'p'));
    t.file("home/work/q", std::string(40, 'q'));
    std::vector<std::string> paths;
    paths.reserve(30);
    for (int i = 0; i < 30; ++i) paths.push_back(t.file("home/work/f" + std::to_string(i)));
    auto s = scanned();
    const auto quarantined = waitForTask(s->moveSelectedToQuarantine({work + "/p"}));
    ASSERT_TRUE(quarantined);
    ASSERT_EQ(waitForTask(s->moveSelectedToQuarantine({work + "/q"}))->batch.items.size(), 1u);
    ASSERT_EQ(s->removal().batches().size(), 2u);
    const QuarantineBatch pBatch = quarantined->batch;
    ASSERT_EQ(s->removal().batches()[1].id, pBatch.id);

    auto running = removeWith(*s, paths, RemovalKind::erase, &slowAction);
    ASSERT_TRUE(s->removal().removing());
    for (const RemovalKind kind : {RemovalKind::restore, RemovalKind::empty}) {
        const RemovalReport refused = waitForTask(s->remove(kind, {RemovalTarget::of(pBatch)}));
        EXPECT_TRUE(refused.busy) << removalKindInfo(kind).mode;
        EXPECT_TRUE(refused.done.empty());
        EXPECT_TRUE(refused.blocked.empty());
        EXPECT_TRUE(exists(pBatch.directory));
    }
    EXPECT_FALSE(waitForTask(s->restoreBatch(pBatch)));
    EXPECT_EQ(waitForTask(std::move(running)).done.size(), paths.size());
    EXPECT_EQ(s->removal().batches().size(), 2u);

    ChangeCounter spy(s.get());
    std::vector<RemovalProgress> seen;
    QObject::connect(&s->removal(), &RemovalDesk::progressed, [&] {
        if (s->removal().progress()) seen.push_back(*s->removal().progress());
    });
    const RemovalReport restored =
        waitForTask(s->remove(RemovalKind::restore, {RemovalTarget::of(pBatch)}));
    EXPECT_FALSE(restored.busy);
    EXPECT_TRUE(restored.failed.empty());
    EXPECT_EQ(restored.done, std::vector<std::string>{work + "/p"});
    EXPECT_EQ(readAll(work + "/p"), std::string(30, 'p'));
    ASSERT_TRUE(s->scan().store()->nodeByPath(work + "/p"));
    EXPECT_EQ(s->removal().batches().size(), 1u);
    EXPECT_EQ(spy.n, 2);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().kind, RemovalProgress::Kind::restoring);

    spy.n = 0;
    seen.clear();
    const QuarantineBatch qBatch = s->removal().batches().front();
    const RemovalReport emptied =
        waitForTask(s->remove(RemovalKind::empty, {RemovalTarget::of(qBatch)}));
    EXPECT_FALSE(emptied.busy);
    EXPECT_FALSE(emptied.error);
    EXPECT_FALSE(exists(qBatch.directory));
    EXPECT_TRUE(s->removal().batches().empty());
    EXPECT_EQ(spy.n, 2);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), (RemovalProgress{RemovalProgress::Kind::deleting, 1, 1, 0, 40}));
    EXPECT_FALSE(s->removal().removing());
}
