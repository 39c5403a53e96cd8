/*
 * Checks how MacPermissions turns a version string into an app name and four instruction steps,
 * and how it opens the matching settings page. The text tests need only the version string, while
 * the opening tests pass a path to a fake command as the second constructor argument. That fake is
 * a shell script in a temporary tree which logs each link and exits with a scripted code, so the
 * tests can check both the result and the order of the links tried. The scripts must be written
 * before the task runs, and the tree has to live until the log is read.
 */
#include "util/mac_permissions.h"

#include "support/test_support.h"
#include "util/wait_for_task.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoroTask>
#include <QFile>
#include <QTextStream>

namespace vantorra {
namespace {

struct VersionCase {
    const char* text;
    // Empty when no number can be read from the text, which includes a number too large for an
    // int. Such systems get the wording used from version 13 on.
    std::optional<int> major;
    const char* app;
    const char* firstStep;
};

TEST(MacPermissionsTest, VersionTextChoosesAppAndSteps) {
    const VersionCase cases[] = {
        {"Version 12.7.4 (Build 21H1123)", 12, "System Preferences",
         "Open System Preferences › Security & Privacy › Privacy."},
        {"Version 13.0 (Build 22A380)", 13, "System Settings",
         "Open System Settings › Privacy & Security › Full Disk Access."},
        {"Version 14.4.1 (Build 23E224)", 14, "System Settings",
         "Open System Settings › Privacy & Security › Full Disk Access."},
        {"Darwin Kernel 23.4.0", std::nullopt, "System Settings",
         "Open System Settings › Privacy & Security › Full Disk Access."},
        {"version 11.2", std::nullopt, "System Settings",  // the match is case-sensitive
         "Open System Settings › Privacy & Security › Full Disk Access."},
        {"Version 99999999999999999999", std::nullopt, "System Settings",
         "Open System Settings › Privacy & Security › Full Disk Access."},
        {"Version 10.15.7 (Build 19H2)", 10, "System Preferences",
         "Open System Preferences › Security & Privacy › Privacy."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The command path does not matter here, because only the texts are queried and nothing is
        // launched.
        MacPermissions p(QString::fromUtf8(c.text), QStringLiteral("/nonexistent"));
        EXPECT_EQ(p.majorVersion(), c.major);
        EXPECT_EQ(p.settingsAppName(), QString::fromUtf8(c.app));
        const QStringList steps = p.fullDiskAccessSteps();
        // Stops the test on a wrong size, since first() and last() must not be called on an empty
        // list.
        ASSERT_EQ(steps.size(), 4);
        EXPECT_EQ(steps.first(), QString::fromUtf8(c.firstStep));
        EXPECT_EQ(steps.last(), QStringLiteral("Quit and reopen Vantorra, then scan again."));
    }
}

TEST(MacPermissionsTest, StepTextsUseTypographicPunctuation) {
    const QStringList legacy = MacPermissions(QStringLiteral("Version 12.1")).fullDiskAccessSteps();
    EXPECT_EQ(
        legacy[1],
        QStringLiteral(
            "Select “Full Disk Access” in the left list, then click the lock to make changes."));
    EXPECT_EQ(legacy[2],
              QStringLiteral("Click “+”, choose Vantorra in Applications, and tick its box."));
    const QStringList current =
        MacPermissions(QStringLiteral("Version 15.0")).fullDiskAccessSteps();
    EXPECT_EQ(
        current[1],
        QStringLiteral("Click the “+” button (or the toggle next to Vantorra if it’s listed)."));
    EXPECT_EQ(current[2],
              QStringLiteral("Choose Vantorra in Applications, then enable its switch."));
}

TEST(MacPermissionsTest, Links) {
    EXPECT_EQ(
        MacPermissions::fullDiskAccessLink(),
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"));
    EXPECT_EQ(MacPermissions::privacyPaneLink(),
              QStringLiteral("x-apple.systempreferences:com.apple.preference.security"));
}

// A stand-in for macOS "open": records each link it is given and exits with the code
// listed for that call.
std::string fakeOpen(const test::TempTree& tree, const std::string& exitCodes) {
    const std::string log = tree / "calls.log";
    // The link is logged before the lines are counted, so n is the number of the current call.
    // With the codes "1 3", the first call has n = 1, shifts by 0 and exits 1; the second has n =
    // 2, shifts by 1 and exits 3. One call past the list leaves no argument, and the exit code
    // defaults to 0.
    const std::string script = tree.file("open",
                                         "#!/bin/sh\n"
                                         "echo \"$1\" >> '" +
                                             log +
                                             "'\n"
                                             "n=$(wc -l < '" +
                                             log +
                                             "')\n"
                                             "set -- " +
                                             exitCodes +
                                             "\n"
                                             "shift $((n - 1))\n"
                                             "exit ${1:-0}\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

QStringList calls(const test::TempTree& tree) {
    QFile f(QString::fromStdString(tree / "calls.log"));
    // No log means the fake was not run, which reads as an empty list of calls.
    if (!f.open(QIODevice::ReadOnly)) return {};
    // The log ends in a newline, which would otherwise add an empty last entry.
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool runOpen(const MacPermissions& p) {
    // The opening is a coroutine, so the test waits here for its result before it looks at the
    // log.
    return waitForTask(p.openFullDiskAccessSettings());
}

TEST(MacPermissionsTest, OpensAnchoredLinkFirst) {
    test::TempTree tree;
    MacPermissions p(QStringLiteral("Version 14.0"), QString::fromStdString(fakeOpen(tree, "0")));
    EXPECT_TRUE(runOpen(p));
    // Comparing the whole list also proves that the plain pane link is not tried after a success.
    EXPECT_EQ(calls(tree), QStringList{MacPermissions::fullDiskAccessLink()});
}

TEST(MacPermissionsTest, FallsBackToPaneAndSucceedsWhateverItsExitCode) {
    test::TempTree tree;
    // The first call exits 1, which triggers the fallback; the second exits 3, and the result is
    // still true.
    MacPermissions p(QStringLiteral("Version 14.0"), QString::fromStdString(fakeOpen(tree, "1 3")));
    EXPECT_TRUE(runOpen(p));
    EXPECT_EQ(calls(tree), (QStringList{MacPermissions::fullDiskAccessLink(),
                                        MacPermissions::privacyPaneLink()}));
}

TEST(MacPermissionsTest, MissingOpenCommandGivesFalse) {
    test::TempTree tree;
    // Here the command cannot be started at all, unlike a command that runs and exits with an
    // error, and that is what makes the result false.
    MacPermissions p(QStringLiteral("Version 14.0"), QString::fromStdString(tree / "no-such-open"));
    EXPECT_FALSE(runOpen(p));
}

}  // namespace
}  // namespace vantorra
