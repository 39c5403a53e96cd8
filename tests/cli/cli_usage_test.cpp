#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using vantorra::test::runProcess;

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
