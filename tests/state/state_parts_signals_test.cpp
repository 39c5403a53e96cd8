#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "support/async_support.h"
#include "support/test_support.h"
#include "util/posix_fs.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>
#include <set>
#include <string>

using namespace vantorra;
using vantorra::test::ScopedEnv;
using vantorra::test::TempTree;
using vantorra::test::waitForTask;

namespace {

// Which of the state's signals one operation fired; a screen listens to the parts it shows,
// so a part that moved without its signal leaves a screen stale, and one that fires for
// another part's change makes a screen redo its work for nothing.
struct Fired {
    explicit Fired(AppState& s) {
        auto note = [this](const char* name) { return [this, name] { names.insert(name); }; };
        QObject::connect(&s.scan(), &ScanSession::changed, note("scan"));
        QObject::connect(&s.detection(), &DetectionRunner::changed, note("detection"));
        QObject::connect(&s.board(), &FindingsBoard::changed, note("board"));
        QObject::connect(&s.removal(), &RemovalDesk::changed, note("removal"));
        QObject::connect(&s.removal(), &RemovalDesk::historyChanged, note("history"));
        QObject::connect(&s.ai(), &AiCopilot::changed, note("ai"));
        QObject::connect(&s, &AppState::ownChanged, note("own"));
        QObject::connect(&s, &AppState::changed, [this] { ++notified; });
    }
    std::set<std::string> names;
    int notified = 0;
};

class StatePartsSignals : public ::testing::Test {
protected:
    StatePartsSignals() {
        env.set("HOME", home);
        env.set("TMPDIR", t.dir("tmp"));
        env.set("XDG_DATA_HOME", t.path() + "/data");
    }
    // One ticked finding on a real folder under the home.
    void seed(AppState& s) const {
        Finding f;
        f.id = "f-1";
        f.category = ClutterCategory::devArtifact;
        f.path = t.dir("home/work/build");
        t.file("home/work/build/a.o", std::string(40, 'a'));
        f.name = posix_fs::baseName(f.path);
        f.sizeBytes = 40;
        f.fileCount = 1;
        f.tier = RiskTier::low;
        f.lastModified = QDateTime::currentDateTime().addDays(-100);
        s.board().apply({f}, home);
    }

    TempTree t;
    std::string home = t.dir("home");
    ScopedEnv env;
};

}  // namespace

TEST_F(StatePartsSignals, EachOperationSignalsThePartsItChangedAndNoOther) {
    struct Case {
        const char* what;
        std::function<void(AppState&)> run;
        std::set<std::string> fired;
    };
    const std::vector<Case> cases{
        {"tick a plan item",
         [](AppState& s) { s.board().toggleItem(s.board().plan()->items().front(), false); },
         {"board"}},
        {"untick the plan", [](AppState& s) { s.board().clearSelection(); }, {"board"}},
        {"tick a path in the size list",
         [this](AppState& s) { s.scan().setSelected(home + "/work", true); },
         {"scan"}},
        {"a detection option",
         [](AppState& s) { s.detection().setIncludeVenv(true); },
         {"detection"}},
        {"the theme", [](AppState& s) { s.cycleTheme(); }, {"own"}},
        {"navigation", [](AppState& s) { s.setNav(2); }, {"own"}},
        {"an excluded folder",
         [this](AppState& s) { s.addExcludedFolder(home + "/work"); },
         {"own"}},
        {"the history read again", [](AppState& s) { s.removal().refreshHistory(); }, {"history"}},
        // The run starts and ends on the desk, the batch comes into the history and the
        // finding leaves the board; the scan and the AI are untouched.
        {"approving the plan",
         [](AppState& s) { ASSERT_TRUE(waitForTask(s.approvePlan())); },
         {"removal", "history", "board"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppState s;
        seed(s);
        s.setNav(0);  // what building and seeding touched is told before listening
        Fired fired(s);
        c.run(s);
        EXPECT_EQ(fired.names, c.fired);
        EXPECT_GT(fired.notified, 0);  // every change still ends with the one notification
    }
}
