/*
 * Checks what the tool does with paths that are not valid UTF-8. A spawn helper passes arguments
 * as raw bytes, collects both output streams through pipes and returns them with the exit code.
 * Most commands refuse such a path outright, before doing any work; quarantine leaves out a bad
 * item and still moves the good ones.
 */
#include "support/test_support.h"
#include "util/posix_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

using vantorra::test::TempTree;
namespace pfs = vantorra::posix_fs;
namespace fs = std::filesystem;

namespace {

struct RunResult {
    // Stays -1 when the tool could not be started or did not exit normally, so it matches neither
    // the 0 nor the 1 the tests expect.
    int exitCode = -1;
    std::string out, err;
};

// Runs the tool with arguments as raw bytes (QProcess would re-encode them as UTF-8).
RunResult runBytes(const std::vector<std::string>& args, const std::string& home) {
    std::vector<std::string> argv{VANTORRA_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    // The pointers lead into the strings of argv, so argv must not change or go away before the
    // spawn.
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> env{"HOME=" + home, "QT_QPA_PLATFORM=offscreen"};
    // The inherited HOME is left out so that the one set above is the only one the child sees.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("HOME=", 0) != 0) env.emplace_back(*e);
    std::vector<char*> cenv;
    for (auto& e : env) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The pipe ends are close-on-exec but the copies made by dup2 are not, so the child keeps just
    // its stdout and stderr.
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, err[1], STDERR_FILENO);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ::close(err[1]);
    // The parent's write ends had to be closed first: while one is open, the reads below never
    // reach the end of the pipe.
    pfs::Fd outFd(out[0]), errFd(err[0]);
    RunResult r;
    if (rc != 0) return r;
    // Small outputs: reading one pipe to its end before the other cannot block the child.
    pfs::readToEnd(outFd.get(), r.out);
    pfs::readToEnd(errFd.get(), r.err);
    int status = 0;
    // Waiting comes after reading, since a child blocked on a full pipe would never exit.
    pfs::waitPid(pid, &status);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

// Output is JSON, which carries only UTF-8: every command refuses a path that is not, saying so,
// instead of printing another path or failing after the work is done.
TEST(CliUtf8Paths, EveryCommandRefusesAPathThatIsNotUtf8) {
    TempTree t;
    const std::string home = t.dir("home");
    // 0xe9 announces a three-byte UTF-8 sequence that does not follow, yet Linux accepts the name.
    const std::string bad = t.dir("home/caf\xe9");
    const std::string db = t / "scan.db";
    // home already holds the badly named folder, and the scan still succeeds: only paths given on
    // the command line are refused.
    ASSERT_EQ(runBytes({"scan", home, "--db", db}, home).exitCode, 0);

    const std::vector<std::vector<std::string>> cases = {
        {"scan", bad},
        {"scan", home, "--db", t / "scan-\xff.db"},
        {"detect", bad + "/scan.db"},
        {"advise", bad + "/scan.db", "--key-file", t.file("key", "k")},
        {"verdict", bad, "--scope", home},
        {"verdict", home + "/x", "--scope", bad},
        {"quarantine", bad + "/scan.db", home + "/x"},
        {"quarantine", "--scope", bad, home + "/x"},
    };
    for (const auto& args : cases) {
        const RunResult r = runBytes(args, home);
        EXPECT_EQ(r.exitCode, 1) << args[0] << " " << args[1];
        EXPECT_NE(r.err.find("is not valid UTF-8"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // The refusal comes before the scan creates its database.
    EXPECT_FALSE(fs::exists(t / "scan-\xff.db"));
}

TEST(CliUtf8Paths, QuarantineLeavesOutOnlyThePathsThatAreNotUtf8) {
    TempTree t;
    const std::string home = t.dir("home");
    const std::string work = t.dir("home/work");
    const std::string bad = t.file("home/work/caf\xe9.tmp", "b");
    const std::string good = t.file("home/work/good.tmp", "g");
    const RunResult r = runBytes({"quarantine", "--scope", work, "--", bad, good}, home);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("is not valid UTF-8"), std::string::npos) << r.err;
    const auto out = nlohmann::json::parse(r.out);
    EXPECT_EQ(out["moved"], nlohmann::json::array({good}));
    // The refused path is reported on stderr alone, as the JSON could not carry its bytes.
    EXPECT_TRUE(out["errors"].empty());
    EXPECT_TRUE(fs::exists(bad));
    EXPECT_FALSE(fs::exists(good));
}
