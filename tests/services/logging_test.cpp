/*
 * Tests the log's line format, rotation, reading back and behaviour on failure, using real files
 * under a temporary home. The fixture bootstraps the log before each test and shuts it down
 * afterwards, so each test starts from its own empty folder. Entries go in through the static
 * calls on Log and are checked by reading the file back, with the timestamp cut off at the first
 * space. The last test detaches coroutines that fail at different moments and waits on the zone's
 * report count before it looks at the log.
 */
#include "services/logging.h"

#include "support/test_support.h"
#include "util/guarded_zone.h"
#include "util/off_thread.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using vantorra::Log;
using vantorra::test::TempTree;

namespace {

using vantorra::test::readAll;

// getline drops each newline and adds no empty element for a trailing one, so "a\nb\n" gives two
// lines and an empty file gives none. The tests rely on this to count entries by size().
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Points HOME at a temporary folder and bootstraps the log there.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // HOME has to point at the temporary folder before the log is bootstrapped, so that its
        // paths land there and not in the real home.
        _env.set("HOME", _home.path());
        _log = &Log::bootstrap();
    }
    void TearDown() override { Log::shutdown(); }
    std::string logFile() const { return _home.path() + "/.vantorra/logs/vantorra.log"; }
    std::string rotated() const { return logFile() + ".1"; }

    // Members are destroyed in reverse order, so the folder still exists while _env is torn down.
    TempTree _home;
    Log* _log = nullptr;
    vantorra::test::ScopedEnv _env;
};

TEST_F(LogTest, BootstrapLocatesTheLogUnderHomeAndCreatesNothing) {
    EXPECT_EQ(_log->logDir(), _home.path() + "/.vantorra/logs");
    EXPECT_EQ(_log->logFile(), logFile());
    EXPECT_EQ(_log->rotatedFile(), rotated());
    // Bootstrapping only works out the paths; the folders appear with the first entry written.
    EXPECT_FALSE(fs::exists(_home.path() + "/.vantorra"));
    EXPECT_EQ(Log::instance(), _log);
}

TEST_F(LogTest, WritesOneLinePerEntryInTheDocumentedForm) {
    Log::event("Scan started: /home/bob");
    Log::warn("Trash blocked: Path is on the protected deny-list");
    Log::err("Detection failed", std::string("boom"));
    Log::err("Removal failed for a path", std::runtime_error("disk gone"));
    Log::event("two\nlines");
    const auto got = lines(readAll(logFile()));
    // Five calls give six lines, because the last message contains a newline. The sixth line
    // carries no stamp, which is why the loop below stops at 5.
    ASSERT_EQ(got.size(), 6u);
    // The fraction may have three or six digits (.123 or .123456). The stamp holds no space
    // itself, so body() can cut at the first one.
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(\d{3})? )");
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(std::regex_search(got[i], stamp)) << got[i];
    auto body = [&](std::size_t i) { return got[i].substr(got[i].find(' ') + 1); };
    EXPECT_EQ(body(0), "[INFO] Scan started: /home/bob");
    EXPECT_EQ(body(1), "[WARN] Trash blocked: Path is on the protected deny-list");
    EXPECT_EQ(body(2), "[ERROR] Detection failed :: boom");
    EXPECT_EQ(body(3), "[ERROR] Removal failed for a path :: disk gone");
    EXPECT_EQ(body(4), "[INFO] two");
    EXPECT_EQ(got[5], "lines");  // messages are not escaped
    EXPECT_EQ(readAll(logFile()).back(), '\n');
}

TEST_F(LogTest, ErrorWithStackAddsTheFirstSixFrames) {
    std::string stack;
    // Ten frames go in, so #6 to #9 have to be dropped.
    for (int i = 0; i < 10; ++i) stack += "#" + std::to_string(i) + " frame\n";
    Log::err("Uncaught zone error", std::string("bad state"), stack);
    const auto got = lines(readAll(logFile()));
    // An error with a stack makes two entries, each with its own stamp: the message, then the
    // frames joined into one line with " | ".
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("[ERROR] Uncaught zone error :: bad state"), std::string::npos);
    EXPECT_EQ(got[1].substr(got[1].find(' ') + 1),
              "[ERROR] #0 frame | #1 frame | #2 frame | #3 frame | #4 frame | #5 frame");
    // A short stack is taken whole.
    Log::err("Uncaught zone error", std::string("again"), std::string("only\ntwo"));
    const auto more = lines(readAll(logFile()));
    // The file is appended to, so the second pair sits at indexes 2 and 3.
    ASSERT_EQ(more.size(), 4u);
    EXPECT_EQ(more[3].substr(more[3].find(' ') + 1), "[ERROR] only | two");
}

TEST_F(LogTest, RotatesAtTheThresholdIntoOneGeneration) {
    // Nothing has been logged yet and ofstream creates no folders, so the test has to make the
    // directory itself.
    fs::create_directories(_log->logDir());
    { std::ofstream(logFile(), std::ios::binary) << std::string(Log::maxBytes - 1, 'a'); }
    // One byte short of the threshold, the entry still goes into the same file and takes it past
    // maxBytes: the size is judged before the write, without counting the new entry.
    Log::event("below");
    EXPECT_FALSE(fs::exists(rotated()));
    EXPECT_GT(fs::file_size(logFile()), static_cast<std::uintmax_t>(Log::maxBytes));

    {
        std::ofstream(logFile(), std::ios::binary | std::ios::trunc)
            << std::string(Log::maxBytes, 'b');
        std::ofstream(rotated(), std::ios::binary) << "older generation\n";
    }
    // At exactly maxBytes the file is rotated first. The block of 'b' replaces the older
    // generation, and this entry opens a fresh file.
    Log::event("first of the new file");
    EXPECT_EQ(fs::file_size(rotated()), static_cast<std::uintmax_t>(Log::maxBytes));
    EXPECT_EQ(readAll(rotated()), std::string(Log::maxBytes, 'b'));
    const auto fresh = lines(readAll(logFile()));
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh[0].find("[INFO] first of the new file"), std::string::npos);
}

TEST_F(LogTest, ReadAllJoinsTheGenerations) {
    // With neither file present the result is an empty string, not an error.
    EXPECT_EQ(_log->readAll(), "");
    Log::event("current");
    const std::string current = readAll(logFile());
    EXPECT_EQ(_log->readAll(), current);
    { std::ofstream(rotated(), std::ios::binary) << "old line\n"; }
    // The rotated file comes first, so the joined text runs from oldest to newest.
    EXPECT_EQ(_log->readAll(), "old line\n" + current);
}

TEST_F(LogTest, DeletedDirectoryComesBack) {
    Log::event("one");
    fs::remove_all(_home.path() + "/.vantorra");
    Log::event("two");
    const auto got = lines(readAll(logFile()));
    // "one" went with the folder; "two" can only be here if the write made the directories again.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("[INFO] two"), std::string::npos);
}

TEST_F(LogTest, SilentBeforeBootstrapAndOnWorkers) {
    std::thread worker([] {
        // The instance is visible on the thread that bootstrapped it, not on this one, so the
        // calls below write nothing.
        EXPECT_EQ(Log::instance(), nullptr);
        Log::event("from a worker");
        Log::err("worker", std::string("failure"), std::string("stack"));
    });
    worker.join();
    EXPECT_FALSE(fs::exists(logFile()));

    // TearDown calls shutdown again after this, so a second call has to be harmless.
    Log::shutdown();
    EXPECT_EQ(Log::instance(), nullptr);
    Log::event("before bootstrap");
    Log::warn("before bootstrap");
    Log::err("before bootstrap", std::string("x"));
    EXPECT_FALSE(fs::exists(_home.path() + "/.vantorra"));
}

TEST_F(LogTest, UnwritableDirectoryLosesTheEntryQuietly) {
    // A file where the data directory should be: nothing can be created beneath it.
    { std::ofstream(_home.path() + "/.vantorra") << "not a folder"; }
    EXPECT_NO_THROW(Log::event("lost"));
    EXPECT_EQ(_log->readAll(), "");
}

}  // namespace

namespace {

QCoro::Task<> throwsAtOnce() {
    throw std::runtime_error("at once");
    // Never reached, but its presence makes this function a coroutine. Without it the exception
    // would leave the plain call before detach had a task to watch.
    co_return;
}

// Throws after its first suspension, when the caller has long returned and dropped the task.
QCoro::Task<> throwsAfterWaiting() {
    co_await vantorra::runOffThread([] {});
    throw std::runtime_error("after waiting");
}

// Same failure in a task that carries a result, so detach is also tried with a Task that is not
// void.
QCoro::Task<int> valueThrowsAfterWaiting() {
    co_await vantorra::runOffThread([] {});
    throw std::runtime_error("value after waiting");
    co_return 1;
}

QCoro::Task<> finishesCleanly() {
    co_await vantorra::runOffThread([] {});
}

}  // namespace

TEST_F(LogTest, DetachedTasksLogWhatEscapesThemWithWhatWasRunning) {
    struct Case {
        std::function<void()> start;
        std::string line;  // empty: nothing is logged
    };
    const std::vector<Case> cases = {
        {[] { vantorra::detach(throwsAtOnce(), "first"); },
         "[ERROR] Uncaught zone error :: first: at once"},
        {[] { vantorra::detach(throwsAfterWaiting(), "second"); },
         "[ERROR] Uncaught zone error :: second: after waiting"},
        {[] { vantorra::detach(valueThrowsAfterWaiting(), "third"); },
         "[ERROR] Uncaught zone error :: third: value after waiting"},
        {[] { vantorra::detach(finishesCleanly(), "fourth"); }, ""},
    };
    for (const auto& c : cases) {
        // The counter and the log file both carry over from one case to the next, so each case
        // measures against its own starting values.
        const int before = vantorra::GuardedZone::reportedCount();
        const std::size_t linesBefore = lines(readAll(logFile())).size();
        bool settled = false;
        // Two hops off the thread against the clean task's one, so this is expected to end later.
        // The flag is passed as a parameter because parameters are copied into the coroutine
        // frame, while captures would stay in the lambda object.
        auto marker = [](bool* done) -> QCoro::Task<> {
            co_await vantorra::runOffThread([] {});
            co_await vantorra::runOffThread([] {});
            *done = true;
        };
        c.start();
        if (c.line.empty()) {
            // A clean task: give it time to end, through a later task's completion.
            vantorra::detach(marker(&settled), "marker");
            ASSERT_TRUE(vantorra::test::waitUntil([&] { return settled; }));
            EXPECT_EQ(vantorra::GuardedZone::reportedCount(), before);
            EXPECT_EQ(lines(readAll(logFile())).size(), linesBefore);
            continue;
        }
        ASSERT_TRUE(vantorra::test::waitUntil([&] {
            return vantorra::GuardedZone::reportedCount() == before + 1;
        })) << c.line;
        const auto got = lines(readAll(logFile()));
        // Exactly one line more: these errors are logged without a second entry for a stack.
        ASSERT_EQ(got.size(), linesBefore + 1) << c.line;
        EXPECT_EQ(got.back().substr(got.back().find(' ') + 1), c.line);
    }
}
