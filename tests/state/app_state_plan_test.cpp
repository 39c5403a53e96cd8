/*
 * Tests how removals are planned and gated. Two tests work on the board: one checks that it starts
 * empty, the other hands it findings, then ticks and unticks plan items and watches how often
 * `changed` fires. The last goes through moveToBin and reads the refusal text to learn which
 * folder removals are confined to. HOME must be set before an AppState is built, since its profile
 * reports the home path from there.
 */
#include "platform/host.h"
#include "services/safety_engine.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "state/scan_session.h"
#include "support/test_support.h"
#include "util/wait_for_task.h"

#include <gtest/gtest.h>

using namespace vantorra;
using vantorra::waitForTask;
using vantorra::test::TempTree;
using vantorra::test::waitUntil;

namespace {

Finding finding(const std::string& id, const std::string& path, RiskTier tier,
                bool recent = false) {
    Finding f;
    f.id = id;
    f.path = path;
    // Everything after the last slash; with no slash, npos + 1 wraps to 0 and the whole path
    // becomes the name.
    f.name = path.substr(path.rfind('/') + 1);
    f.tier = tier;
    f.sizeBytes = 1000;
    f.fileCount = 2;
    f.containsRecentFiles = recent;
    return f;
}

// HOME and the temporary directory point into private folders for each test.
class AppStatePlan : public ::testing::Test {
protected:
    void SetUp() override {
        _env.set("HOME", home.path());
        _env.set("TMPDIR", tmp.path());
    }
    TempTree home;
    TempTree tmp;

private:
    test::ScopedEnv _env;
};

}  // namespace

TEST_F(AppStatePlan, HostProfileEngineAndEmptyStart) {
    AppState s;
    EXPECT_EQ(s.profile().homePath(), home.path());
    EXPECT_EQ(s.profile().family(), Host::family());
    EXPECT_EQ(s.engine().profile().homePath(), home.path());
    EXPECT_FALSE(s.board().findings());
    EXPECT_FALSE(s.board().plan());
    EXPECT_FALSE(s.board().briefing());
    int notified = 0;
    QObject::connect(&s, &AppState::changed, [&] { ++notified; });
    // With no plan there is nothing to untick, so the call must stay silent.
    s.board().clearSelection();
    EXPECT_EQ(notified, 0);
    // The host's lists guard the home's secrets.
    EXPECT_EQ(s.engine().evaluate(home.path() + "/.ssh/id_ed25519", home.path(), false).block,
              SafetyBlock::protectedPath);
}

TEST_F(AppStatePlan, TogglingAndClearing) {
    AppState s;
    const std::string h = home.path();
    // One finding per starting state: f-0 is low tier, not recent and in scope, so it starts
    // ticked; f-1 has recent files, f-2 lies outside the scope and f-3 is review tier, so these
    // start unticked.
    s.board().apply({finding("f-0", h + "/.cache/a", RiskTier::low),
                     finding("f-1", h + "/.cache/b", RiskTier::low, /*recent=*/true),
                     finding("f-2", "/elsewhere/c", RiskTier::low),
                     finding("f-3", h + "/Downloads/d.iso", RiskTier::review)},
                    s.scanRoot());  // the gate scope before any scan
    ASSERT_TRUE(s.board().plan());
    ASSERT_TRUE(s.board().findings());
    EXPECT_EQ(s.board().findings()->size(), 4u);
    // Four findings of 1000 bytes: the headline counts unticked ones too, as the single ticked
    // item would make only 1 KB.
    EXPECT_EQ(s.board().briefing()->headline, "Up to 4 KB looks reclaimable");
    // Copies the list but not the items: its pointers still show ticks changed through the board
    // below.
    const auto items = s.board().plan()->items();
    EXPECT_TRUE(items[0]->selected);
    EXPECT_FALSE(items[1]->selected);
    EXPECT_FALSE(items[2]->selected);
    EXPECT_EQ(s.board().plan()->selectedCount(), 1);

    int notified = 0;
    QObject::connect(&s, &AppState::changed, [&] { ++notified; });
    s.board().toggleItem(items[1], true);
    EXPECT_EQ(notified, 1);
    EXPECT_TRUE(items[1]->selected);
    EXPECT_TRUE(s.board().plan()->hasRecentFiles());
    EXPECT_EQ(s.board().plan()->selectedCount(), 2);

    s.board().toggleItem(items[2], true);  // refused: stays unticked, still notifies
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(items[2]->selected);
    EXPECT_EQ(s.board().plan()->items()[2]->verdict.block, SafetyBlock::outsideScope);

    s.board().toggleItem(items[3], true);
    EXPECT_TRUE(s.board().plan()->hasReviewTier());
    s.board().toggleItem(items[0], false);
    // The count went from 1 to 2 with f-1, stayed 2 after the refusal, rose to 3 with f-3 and fell
    // back without f-0.
    EXPECT_EQ(s.board().plan()->selectedCount(), 2);

    s.board().clearSelection();
    EXPECT_EQ(notified, 5);
    EXPECT_EQ(s.board().plan()->selectedCount(), 0);
    for (const auto& item : s.board().plan()->items()) EXPECT_FALSE(item->selected);

    // A rebuild keeps each path's tick: nothing the user unticked comes back ticked.
    s.board().toggleItem(s.board().plan()->items()[3], true);
    s.board().rebuildPlan(s.scanRoot());  // the gate scope before any scan
    // The count would be 1 for a plan built afresh too. The next two checks tell them apart: by
    // default f-0 starts ticked and f-3 unticked, here it is the reverse.
    EXPECT_EQ(s.board().plan()->selectedCount(), 1);
    EXPECT_FALSE(s.board().plan()->items()[0]->selected);
    EXPECT_TRUE(s.board().plan()->items()[3]->selected);
}

// Removals are confined to the finished scan's root, else to the folder chosen for scanning.
TEST_F(AppStatePlan, GateScopeIsTheFinishedScansRoot) {
    TempTree scanned;
    scanned.file("a/b.txt", "xyz");
    TempTree other;
    other.file("c.txt", "q");
    const std::string outside = safetyBlockReason(SafetyBlock::outsideScope);
    // Missing paths: nothing can be removed, whatever the verdict.
    const std::string inScanned = scanned.path() + "/gone.txt";
    const std::string inOther = other.path() + "/gone.txt";
    // Gives the refusal text for the path, or an empty string if it was not blocked. Differing
    // from `outside` therefore means only that scope was not the reason.
    const auto blockedFor = [](AppState& s, const std::string& path) {
        const RemovalResult r = waitForTask(s.moveToBin({path}));
        EXPECT_TRUE(r.done.empty()) << path;
        const std::string* reason = r.blocked.find(path);
        return reason ? *reason : std::string();
    };

    AppState s(scanned.path());
    EXPECT_NE(blockedFor(s, inScanned), outside);
    EXPECT_EQ(blockedFor(s, inOther), outside);
    s.startScan();
    ASSERT_TRUE(waitUntil([&] { return s.scan().phase() != ScanPhase::scanning; }));
    ASSERT_EQ(s.scan().phase(), ScanPhase::done);
    s.setScanRoot(other.path());
    // The result's root, not the next folder.
    EXPECT_NE(blockedFor(s, inScanned), outside);
    EXPECT_EQ(blockedFor(s, inOther), outside);

    // Without a finished scan the chosen folder is the scope, so the two answers swap.
    AppState fresh(other.path());
    EXPECT_EQ(blockedFor(fresh, inScanned), outside);
    EXPECT_NE(blockedFor(fresh, inOther), outside);
}
