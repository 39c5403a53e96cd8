#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <sstream>

using vantorra::test::runProcess;

namespace {

// The command names as the tool lists them under --help ("  vantorra-cli NAME ...").
std::vector<std::string> listedCommands(const std::string& help) {
    std::vector<std::string> names;
    std::istringstream lines(help);
    const std::string prefix = "  vantorra-cli ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::string rest = line.substr(prefix.size());
        names.push_back(rest.substr(0, rest.find(' ')));
    }
    return names;
}

}  // namespace

TEST(CliUsage, UnknownCommandOrNoneIsAUsageError) {
    for (const QStringList& args : {QStringList{}, QStringList{"no-such-command"}}) {
        const auto r = runProcess(VANTORRA_CLI_PATH, args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
}

// Some bundles start programs through the loader by hand; the program must not depend on
// starting itself over.
TEST(CliUsage, RunsWhenStartedThroughTheLoader) {
    const QString loader = QStringLiteral("/lib64/ld-linux-x86-64.so.2");
    if (!QFileInfo::exists(loader)) GTEST_SKIP() << "no x86-64 loader at " << loader.toStdString();
    vantorra::test::TempTree t;
    const auto r = runProcess(loader, {VANTORRA_CLI_PATH, "history"},
                              {"HOME=" + QString::fromStdString(t.dir("home"))});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "[]\n");
}

TEST(CliUsage, VersionIsTheProjectVersion) {
    const auto r = runProcess(VANTORRA_CLI_PATH, {"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "vantorra-cli " VANTORRA_VERSION "\n");
}

// Every command answers --help on standard output, and the manual page has an entry for it
// and lists the exit codes.
TEST(CliUsage, EveryCommandHasHelpAndAManualEntry) {
    const auto top = runProcess(VANTORRA_CLI_PATH, {"--help"});
    ASSERT_EQ(top.exitCode, 0) << top.err;
    const auto names = listedCommands(top.out);
    ASSERT_FALSE(names.empty()) << top.out;

    for (const auto& name : names) {
        for (const char* flag : {"--help", "-h"}) {
            const auto r = runProcess(VANTORRA_CLI_PATH, {QString::fromStdString(name), flag});
            EXPECT_EQ(r.exitCode, 0) << name << " " << flag << ": " << r.err;
            EXPECT_EQ(r.out.rfind("usage: vantorra-cli " + name, 0), 0u) << r.out;
        }
    }

    QFile page(QStringLiteral(VANTORRA_TEST_BINARY_DIR "/../docs/man/vantorra-cli.1"));
    if (!page.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no manual page built (scdoc missing)";
    const std::string manual = page.readAll().toStdString();
    for (const auto& name : names) {
        EXPECT_NE(manual.find("\n\\fB" + name + "\\fR"), std::string::npos)
            << name << " has no entry in vantorra-cli(1)";
    }
    const auto exitSection = manual.find("EXIT STATUS");
    ASSERT_NE(exitSection, std::string::npos);
    for (const char* code : {"\\fB0\\fR", "\\fB1\\fR", "\\fB2\\fR"})
        EXPECT_NE(manual.find(code, exitSection), std::string::npos) << code;
}

// After "--" a "--help" is a path like any other.
TEST(CliUsage, HelpAfterDoubleDashIsAnArgument) {
    const auto r = runProcess(VANTORRA_CLI_PATH, {"restore", "--", "--help"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
}
