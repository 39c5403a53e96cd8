#include "support/test_support.h"

#include <gtest/gtest.h>

using vantorra::test::runProcess;

TEST(CliUsage, UnknownCommandOrNoneIsAUsageError) {
    for (const QStringList& args : {QStringList{}, QStringList{"no-such-command"}}) {
        const auto r = runProcess(VANTORRA_CLI_PATH, args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
}
