#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/scan_session.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDateTime>
#include <filesystem>

using namespace vantorra;
using vantorra::test::TempTree;
using vantorra::test::waitUntil;

namespace {

// HOME and the temporary directory point into private folders; HOME is also what gets scanned.
class AppStateDetect : public ::testing::Test {
protected:
    void SetUp() override {
        _env.set("HOME", home.path());
        _env.set("TMPDIR", tmp.path());
        home.file(".cache/someapp/blob", std::string(3000, 'x'));
        home.file("projects/py/__pycache__/m.pyc", "x");
        home.file("projects/py/.venv/lib.py", "x");
        const std::string big(std::size_t{2} * 1048576, 'd');
        home.file("a.bin", big);
        const auto older = home.file("b.bin", big);
        timespec ts[2];
        ts[0].tv_sec = ts[1].tv_sec = QDateTime::currentSecsSinceEpoch() - 30LL * 86400;
        ts[0].tv_nsec = ts[1].tv_nsec = 0;
        ::utimensat(AT_FDCWD, older.c_str(), ts, 0);
    }
    void scan(AppState& s) {
        s.startScan();
        ASSERT_TRUE(waitUntil([&] { return s.scan().phase() != ScanPhase::scanning; }));
        ASSERT_EQ(s.scan().phase(), ScanPhase::done);
    }
    void detect(AppState& s) {
        s.runCleanupScan();
        ASSERT_TRUE(waitUntil([&] { return !s.detection().detecting(); }));
    }
    std::vector<std::string> names(const AppState& s) {
        std::vector<std::string> out;
        const auto found = s.board().findings();  // a copy: iterating the temporary would dangle
        for (const auto& f : *found) out.push_back(f.name);
        return out;
    }
    TempTree home;
    TempTree tmp;

private:
    test::ScopedEnv _env;
};

}  // namespace

TEST_F(AppStateDetect, RunsDetectionThenBuildsBriefingAndPlan) {
    AppState s;
    int notified = 0;
    std::vector<std::string> progressSeen;
    QObject::connect(&s, &AppState::changed, [&] {
        ++notified;
        if (s.detection().progress()) progressSeen.push_back(s.detection().progress()->phase);
    });
    // Nothing to detect before a scan.
    s.runCleanupScan();
    EXPECT_FALSE(s.detection().detecting());
    EXPECT_EQ(notified, 0);
    scan(s);

    notified = 0;
    s.runCleanupScan();
    EXPECT_TRUE(s.detection().detecting());
    EXPECT_NE(s.detection().handle(), nullptr);
    s.runCleanupScan();  // a second call while detecting does nothing
    ASSERT_TRUE(waitUntil([&] { return !s.detection().detecting(); }));
    EXPECT_EQ(names(s), (std::vector<std::string>{"someapp", "b.bin", "__pycache__"}));
    EXPECT_EQ(s.board().findings()->at(1).extra.at("keptCopy"), home.path() + "/a.bin");
    EXPECT_FALSE(s.board().duplicatesTruncated());
    ASSERT_TRUE(s.board().briefing());
    EXPECT_EQ(*s.board().briefing(), s.board().copilot().brief(*s.board().findings()));
    ASSERT_TRUE(s.board().plan());
    EXPECT_EQ(s.board().plan()->items().size(), 3u);
    EXPECT_FALSE(s.detection().progress());
    EXPECT_EQ(s.detection().handle(), nullptr);
    EXPECT_EQ(progressSeen, (std::vector<std::string>{"categories", "duplicates"}));
    EXPECT_GE(notified, 4);  // start, two progress messages, end

    // Options take effect on the next run.
    notified = 0;
    s.detection().setIncludeVenv(true);
    s.detection().setDetectDuplicates(false);
    EXPECT_EQ(notified, 2);
    EXPECT_EQ(names(s).size(), 3u);
    detect(s);
    EXPECT_EQ(names(s), (std::vector<std::string>{"someapp", "__pycache__", ".venv"}));
}

TEST_F(AppStateDetect, ClearedByANewScanOrAnotherFolder) {
    AppState s;
    scan(s);
    detect(s);
    ASSERT_TRUE(s.board().findings());
    s.setScanRoot(home.path());  // same folder: findings stay
    EXPECT_TRUE(s.board().findings());
    s.setScanRoot(tmp.path());
    EXPECT_FALSE(s.board().findings());
    EXPECT_FALSE(s.board().plan());
    EXPECT_FALSE(s.board().briefing());
    EXPECT_FALSE(s.board().duplicatesTruncated());

    s.setScanRoot(home.path());
    scan(s);
    detect(s);
    ASSERT_TRUE(s.board().findings());
    s.startScan();
    EXPECT_FALSE(s.board().findings());
    ASSERT_TRUE(waitUntil([&] { return s.scan().phase() != ScanPhase::scanning; }));
}

TEST_F(AppStateDetect, AFailedDetectionFallsBackToAnEmptyList) {
    AppState s;
    scan(s);
    ASSERT_TRUE(s.scan().dbPath());
    // The worker opens its own connection: without the file it cannot.
    std::filesystem::remove(*s.scan().dbPath());
    detect(s);
    ASSERT_TRUE(s.board().findings());
    EXPECT_TRUE(s.board().findings()->empty());
    ASSERT_TRUE(s.board().briefing());
    EXPECT_EQ(*s.board().briefing(), s.board().copilot().brief({}));
    ASSERT_TRUE(s.board().plan());
    EXPECT_TRUE(s.board().plan()->items().empty());
    EXPECT_FALSE(s.detection().detecting());
    EXPECT_FALSE(s.detection().progress());
}

// A rescan while detection runs: the detection is dropped, its database deleted only after
// its worker closed it, and the new scan can be detected at once.
TEST_F(AppStateDetect, ARescanDropsTheRunningDetection) {
    AppState s;
    scan(s);
    const std::string oldDb = *s.scan().dbPath();
    s.runCleanupScan();
    ASSERT_TRUE(s.detection().detecting());
    s.startScan();
    EXPECT_FALSE(s.detection().detecting());
    ASSERT_TRUE(waitUntil([&] { return s.scan().phase() != ScanPhase::scanning; }));
    ASSERT_EQ(s.scan().phase(), ScanPhase::done);
    // The old database goes once the old detection's answer is back and dropped, so by then
    // that answer has been handled: it never lands on the new scan.
    ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(oldDb); }));
    EXPECT_FALSE(s.board().findings());
    EXPECT_NE(*s.scan().dbPath(), oldDb);
    EXPECT_TRUE(std::filesystem::exists(*s.scan().dbPath()));
    detect(s);
    EXPECT_EQ(names(s), (std::vector<std::string>{"someapp", "b.bin", "__pycache__"}));
}
