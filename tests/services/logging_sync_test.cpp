// How often the application log forces its file to the disk. The real fsync and fdatasync of
// this test program are wrapped so every sync of the log file is counted (and, in a child
// process, reported through a pipe); nothing else about them changes.
#include "services/logging.h"
#include "support/test_support.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

char g_target[PATH_MAX] = {};  // the file whose syncs are counted; empty: none
std::atomic<int> g_syncs{0};
int g_reportFd = -1;  // in a child: one byte 's' per counted sync

void countIfTarget(int fd) {
    if (g_target[0] == 0) return;
    char proc[64];
    char link[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t n = ::readlink(proc, link, sizeof link - 1);
    if (n <= 0) return;
    link[n] = 0;
    if (std::strcmp(link, g_target) != 0) return;
    ++g_syncs;
    if (g_reportFd >= 0) (void)!::write(g_reportFd, "s", 1);
}

}  // namespace

extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    countIfTarget(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fdatasync"));
    countIfTarget(fd);
    return real(fd);
}

namespace {

using vantorra::Log;
using vantorra::test::TempTree;

using vantorra::test::readAll;

class LogSync : public ::testing::Test {
protected:
    void SetUp() override {
        _env.set("HOME", _home.path());
        _log = &Log::bootstrap();
        std::snprintf(g_target, sizeof g_target, "%s", _log->logFile().c_str());
        g_syncs = 0;
    }
    void TearDown() override {
        Log::shutdown();
        g_target[0] = 0;
    }

    TempTree _home;
    Log* _log = nullptr;
    vantorra::test::ScopedEnv _env;
};

TEST_F(LogSync, ABurstIsWrittenAtOnceAndSyncedAtMostOnceASecond) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i) {
        const std::string text = "burst line " + std::to_string(i);
        Log::warn(text);
        // Each line is in the file as soon as the call returns.
        const std::string content = readAll(_log->logFile());
        ASSERT_NE(content.find("[WARN] " + text + "\n"), std::string::npos) << i;
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_GE(g_syncs.load(), 1);
    EXPECT_LE(g_syncs.load(), 1 + seconds)
        << "synced " << g_syncs.load() << " times in " << seconds << " s";

    // A line left unsynced by a burst reaches the disk shortly after, without another line.
    const int beforeTail = g_syncs.load();
    Log::warn("tail of the burst");
    EXPECT_TRUE(vantorra::test::waitUntil([&] { return g_syncs.load() > beforeTail; }));

    // The last line is synced when the log ends, if not at once.
    const int beforeEnd = g_syncs.load();
    Log::warn("last words");
    Log::shutdown();
    EXPECT_EQ(g_syncs.load(), beforeEnd + 1);
}

TEST_F(LogSync, ACrashSyncsWhatWasWritten) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        g_reportFd = fds[1];
        Log::warn("before the crash");
        Log::warn("pending when it crashes");
        (void)!::write(fds[1], "C", 1);
        std::abort();
    }
    ::close(fds[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    // The first line was synced when written; the second only by the crash.
    EXPECT_EQ(got, "sCs");
    EXPECT_NE(readAll(_log->logFile()).find("pending when it crashes"), std::string::npos);
}

}  // namespace
