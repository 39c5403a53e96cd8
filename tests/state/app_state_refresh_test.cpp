/*
 * Checks that the index, the trail and the findings follow the disk without a full rescan. One
 * test changes a scanned folder behind the program's back and refreshes just that folder; the
 * other quarantines a folder and a file, then restores them. Both start from a finished scan, and
 * the sizes they expect are sums of the few small files written by the fixture and the test.
 */
#include "services/scan/scan_store.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "support/async_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vantorra;
using vantorra::test::ScopedEnv;
using vantorra::test::TempTree;
using vantorra::test::waitForTask;
using vantorra::test::waitUntil;

namespace {

// A home with a scanned work folder; quarantine and scan databases live in it.
class AppStateRefresh : public ::testing::Test {
protected:
    AppStateRefresh() {
        env.set("HOME", home);
        env.set("TMPDIR", t.dir("tmp"));
        env.set("XDG_DATA_HOME", t.path() + "/data");
        // The tests count on these sizes: build holds 300 + 200 + 50 = 550 bytes, and work 557
        // with keep.txt.
        t.file("home/work/build/a.o", std::string(300, 'a'));
        t.file("home/work/build/b.o", std::string(200, 'b'));
        t.file("home/work/build/obj/c.o", std::string(50, 'c'));
        t.file("home/work/keep.txt", std::string(7, 'k'));
    }
    std::unique_ptr<AppState> scanned() {
        auto s = std::make_unique<AppState>(work);
        s->startScan();
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the state.
        EXPECT_TRUE(waitUntil([&] { return s->scan().phase() != ScanPhase::scanning; }));
        EXPECT_EQ(s->scan().phase(), ScanPhase::done);
        return s;
    }
    Finding finding(const std::string& rel, std::int64_t size) const {
        Finding f;
        f.id = "f-" + rel;
        f.category = ClutterCategory::devArtifact;
        f.path = work + "/" + rel;
        f.name = rel;
        f.sizeBytes = size;
        f.fileCount = 1;
        f.tier = RiskTier::low;
        return f;
    }
    static std::vector<std::string> findingPaths(const AppState& s) {
        std::vector<std::string> out;
        // value_or hands back a vector of its own, which the loop keeps alive; missing findings
        // and an empty list both give no paths.
        for (const auto& f : s.board().findings().value_or(std::vector<Finding>{}))
            out.push_back(f.path);
        return out;
    }

    // Must be declared first: the initialisers of home and work create their folders in it. env
    // comes last, so it is destroyed before the folders its variables name.
    TempTree t;
    std::string home = t.dir("home");
    std::string work = t.dir("home/work");
    ScopedEnv env;
};

TEST_F(AppStateRefresh, AFolderRefreshedUpdatesIndexTrailAndDropsFindingsNoLongerThere) {
    auto s = scanned();
    s->board().apply({finding("build/a.o", 300), finding("build/obj", 50), finding("keep.txt", 7)},
                     work);
    // Puts build on the trail, so the refresh has a breadcrumb and a current node to bring up to
    // date.
    s->scan().drillInto(*s->scan().store()->nodeByPath(work + "/build"));
    // Changed outside the program.
    std::filesystem::remove(work + "/build/a.o");
    std::filesystem::remove_all(work + "/build/obj");
    std::filesystem::remove(work + "/keep.txt");  // outside the folder: left for a rescan
    t.file("home/work/build/d.o", std::string(1000, 'd'));

    const auto outcome = waitForTask(s->refreshFolder(work + "/build"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, RefreshOutcome::Status::refreshed) << outcome->message;
    EXPECT_FALSE(s->refreshing());
    EXPECT_EQ(s->scan().currentNode()->path, work + "/build");
    EXPECT_EQ(s->scan().currentNode()->sizeBytes, 1200);
    // build is now 200 + 1000 bytes; the deleted keep.txt still adds its 7, as the refresh covered
    // only build.
    EXPECT_EQ(s->scan().breadcrumb().at(0).sizeBytes, 1200 + 7);
    EXPECT_TRUE(s->scan().store()->nodeByPath(work + "/build/d.o"));
    EXPECT_FALSE(s->scan().store()->nodeByPath(work + "/build/a.o"));
    // The finding for keep.txt stays for the same reason, although its file is gone; the plan
    // shrinks along with the findings.
    EXPECT_EQ(findingPaths(*s), std::vector<std::string>{work + "/keep.txt"});
    ASSERT_TRUE(s->board().plan());
    EXPECT_EQ(s->board().plan()->items().size(), 1u);

    // A folder outside the scan is refused and changes nothing.
    TempTree elsewhere;
    const auto refused = waitForTask(s->refreshFolder(elsewhere.path()));
    // A refusal is still an answer: the task yields an outcome with a status, not an empty
    // optional.
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, RefreshOutcome::Status::refused);
    EXPECT_EQ(s->scan().breadcrumb().at(0).sizeBytes, 1200 + 7);
}

TEST_F(AppStateRefresh, ARestoredBatchIsBackInTheIndexWithoutARescan) {
    auto s = scanned();
    const std::int64_t before = s->scan().store()->root()->sizeBytes;
    s->scan().drillInto(*s->scan().store()->nodeByPath(work + "/build"));
    // Drilled in one level at a time, so the trail is work, build, obj; removing obj must then cut
    // it back to build.
    s->scan().drillInto(*s->scan().store()->nodeByPath(work + "/build/obj"));
    // Through the size list's removal road: the folder and a file leave disk and index.
    const auto outcome =
        waitForTask(s->moveSelectedToQuarantine({work + "/build/obj", work + "/keep.txt"}));
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->batch.items.size(), 2u);
    EXPECT_FALSE(s->scan().store()->nodeByPath(work + "/build/obj"));
    EXPECT_EQ(s->scan().currentNode()->path, work + "/build");
    // The 50 bytes of obj plus the 7 of keep.txt.
    EXPECT_EQ(s->scan().store()->root()->sizeBytes, before - 57);

    // History's road back.
    const auto problems = waitForTask(s->restoreBatch(s->removal().batches().at(0)));
    ASSERT_TRUE(problems);
    EXPECT_TRUE(problems->empty());
    // Putting files back also refreshes the index, so the store is read only once that is over.
    ASSERT_TRUE(waitUntil([&] { return !s->refreshing(); }));
    const auto obj = s->scan().store()->nodeByPath(work + "/build/obj");
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->sizeBytes, 50);
    EXPECT_TRUE(s->scan().store()->nodeByPath(work + "/build/obj/c.o"));
    EXPECT_TRUE(s->scan().store()->nodeByPath(work + "/keep.txt"));
    EXPECT_EQ(s->scan().store()->root()->sizeBytes, before);
    EXPECT_EQ(s->scan().breadcrumb().at(0).sizeBytes, before);
    EXPECT_EQ(s->scan().currentNode()->sizeBytes, 550);
    // The folder shown lists it again.
    FsNode shown = *s->scan().currentNode();
    // Finding obj in the index is not enough: the folder on show must also have it among its
    // children.
    bool listed = false;
    for (const auto& c : s->scan().childrenOf(shown))
        listed = listed || c.path == work + "/build/obj";
    EXPECT_TRUE(listed);
}

}  // namespace
