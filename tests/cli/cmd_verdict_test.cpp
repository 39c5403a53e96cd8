/*
 * Runs the built command-line tool as a child process and checks its `verdict` command from
 * outside, through standard output, error text and exit code. The tests build argument lists with
 * q, and those that need real files put them in a TempTree whose path goes through realRoot first,
 * so that whole output lines can be compared. A refusal still counts as a successful run with exit
 * code 0, while unusable arguments give 2.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QStandardPaths>
#include <cstdlib>

using vantorra::test::runProcess;
using vantorra::test::TempTree;

namespace {

QStringList q(std::initializer_list<std::string> args) {
    QStringList out;
    for (const auto& a : args) out << QString::fromStdString(a);
    return out;
}

// Resolves links in the temporary directory's own path, so a link above the tree cannot alter the
// expected text or verdict. The tree must already exist. realpath allocates the result, hence the
// copy and the free.
std::string realRoot(const TempTree& tree) {
    char* real = ::realpath(tree.path().c_str(), nullptr);
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace

TEST(CliVerdict, PrintsTheVerdictAndSucceedsEitherWay) {
    TempTree tree;
    const std::string root = realRoot(tree);
    const std::string home = root + "/home";
    tree.file("home/proj/a.txt", "x");
    tree.symlink("home/link", home + "/proj/a.txt");
    struct Case {
        QStringList args;
        std::string out;
    };
    // The pairs isolate one rule each: /usr/bin is refused but /usr/local/lib is not, and the same
    // link is refused with the disk consulted yet allowed with --no-disk. Paths print normalised,
    // so proj/../proj/a.txt comes out as proj/a.txt, and -rf is judged as a path instead of an
    // option.
    const Case cases[] = {
        {q({"verdict", "/usr/bin", "--scope", "/", "--family", "macos", "--home", "/Users/bob"}),
         "SafetyVerdict(DENY(protectedPath), /usr/bin)\n"},
        {q({"verdict", "/usr/local/lib", "--scope", "/", "--family", "macos", "--home",
            "/Users/bob"}),
         "SafetyVerdict(ALLOW, /usr/local/lib)\n"},
        {q({"verdict", "C:/Windows/x", "--scope", "C:\\", "--family", "windows"}),
         "SafetyVerdict(DENY(protectedPath), C:\\Windows\\x)\n"},
        {q({"verdict", home + "/link", "--scope", home, "--home", home}),
         "SafetyVerdict(DENY(symlink), " + home + "/link)\n"},
        {q({"verdict", home + "/link", "--scope", home, "--home", home, "--no-disk"}),
         "SafetyVerdict(ALLOW, " + home + "/link)\n"},
        {q({"verdict", "--scope", home, "--home", home, "--", home + "/proj/../proj/a.txt"}),
         "SafetyVerdict(ALLOW, " + home + "/proj/a.txt)\n"},
        {q({"verdict", "-rf", "--scope", home}), "SafetyVerdict(DENY(nonAbsolute), -rf)\n"},
    };
    for (const auto& c : cases) {
        const auto r = runProcess(VANTORRA_CLI_PATH, c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args.join(' ').toStdString() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
    }
}

// No --home is passed, so the child's HOME has to supply it. The path lies inside the scope, which
// leaves the home rule as the reason for the refusal.
TEST(CliVerdict, HomeDefaultsToTheEnvironment) {
    const auto r = runProcess(
        VANTORRA_CLI_PATH,
        q({"verdict", "/home/dora/.ssh/id", "--scope", "/home/dora", "--family", "linux"}),
        {"HOME=/home/dora"});
    EXPECT_EQ(r.out, "SafetyVerdict(DENY(protectedPath), /home/dora/.ssh/id)\n");
}

TEST(CliVerdict, BadUsage) {
    const QStringList bad[] = {
        q({"verdict"}),
        q({"verdict", "/x"}),
        q({"verdict", "--scope", "/"}),
        q({"verdict", "/x", "/y", "--scope", "/"}),
        q({"verdict", "/x", "--scope", "/", "--family", "beos"}),
        q({"verdict", "/x", "--scope"}),
        q({"verdict", "/x", "--scope", "/", "--bogus"}),
    };
    // Standard output must stay empty, so a script that reads it cannot mistake a usage error for
    // a verdict.
    for (const auto& args : bad) {
        const auto r = runProcess(VANTORRA_CLI_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("verdict PATH --scope SCOPE"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
}

// A parent folder that cannot be searched: the lookups fail and the verdict falls back to
// the text. Root ignores permissions, so the check runs the tool as an unprivileged user.
TEST(CliVerdict, UnreadableParentFallsBackToText) {
    TempTree tree;
    const std::string root = realRoot(tree);
    const std::string locked = tree.dir("home/locked");
    // Followed, this link would lead out of the scope to /etc, so an ALLOW shows that the tool
    // could not see it.
    tree.symlink("home/locked/link", "/etc");
    ::chmod(locked.c_str(), 0);
    QStringList args = q({"verdict", locked + "/link/passwd", "--scope", root + "/home", "--home",
                          root + "/home", "--family", "linux"});
    QString program = VANTORRA_CLI_PATH;
    QStringList env;
    if (::geteuid() == 0) {
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty()) GTEST_SKIP() << "no setpriv to drop root";
        // Let the unprivileged user into the tree (only the tree itself), not inside "locked".
        ::chmod(root.c_str(), 0755);
        // The build tree may sit in a home that user cannot read: run a copy from the tree.
        const QString copy = vantorra::test::copyRunnable(program, root + "/bin");
        ASSERT_FALSE(copy.isEmpty()) << "could not copy the tool for the unprivileged user";
        // The options for setpriv come first, then the copied tool, then the tool's own arguments.
        // Clearing the supplementary groups keeps root's groups from granting access to the locked
        // folder.
        args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", copy} + args;
        program = setpriv;
        env << QStringLiteral("LD_LIBRARY_PATH=%1").arg(QString::fromStdString(root + "/bin"));
    }
    const auto r = runProcess(program, args, env);
    ::chmod(locked.c_str(), 0700);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The link inside is invisible, so the path is judged (and would be acted on) as text.
    EXPECT_EQ(r.out, "SafetyVerdict(ALLOW, " + locked + "/link/passwd)\n");
}
