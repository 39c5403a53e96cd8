#include "services/disk_space.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using vantorra::DiskSpace;
using vantorra::DiskUsage;

TEST(DiskSpace, ParsesDfOutputTable) {
    const std::string header = "Filesystem 1024-blocks Used Available Capacity Mounted on\n";
    struct Case {
        std::string out;
        std::optional<DiskUsage> want;
    };
    const Case cases[] = {
        {header + "/dev/disk1 100 60 40 60% /\n", DiskUsage{102400, 61440, 40960}},
        // Blanks in the file-system name: the capacity column is found by its pattern.
        {header + "map auto home  100 60 40 60% /System/Volumes/Data\n",
         DiskUsage{102400, 61440, 40960}},
        // Mount point with blanks, trailing blank lines, CRLF.
        {header + "/dev/sda1 10 5 4 56% /mnt/my disk\r\n\n  \n", DiskUsage{10240, 5120, 4096}},
        // Only the last line counts.
        {header + "a 1 1 1 1% /x\nb 2 2 2 2% /y\n", DiskUsage{2048, 2048, 2048}},
        {header, std::nullopt},
        {"", std::nullopt},
        {header + "/dev/x 100 60 40 /\n", std::nullopt},       // no capacity field
        {header + "60% 100 60 40 /\n", std::nullopt},          // capacity at position 0
        {header + "100 60 40% /\n", std::nullopt},             // at position 2
        {header + "/dev/x 100 six 40 60% /\n", std::nullopt},  // not an integer
        {header + "/dev/x 1e2 60 40 60% /\n", std::nullopt},
        {header + "/dev/x 100 60 40 -60% /\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(DiskSpace::parseDfOutput(c.out), c.want) << c.out;
}

TEST(DiskSpace, RealDfOnAnExistingAndAMissingPath) {
    vantorra::test::TempTree t;
    const auto usage = DiskSpace::forPath(t.path());
    ASSERT_TRUE(usage.has_value());
    EXPECT_GT(usage->totalBytes, 0);
    EXPECT_GE(usage->totalBytes, usage->usedBytes);
    EXPECT_FALSE(DiskSpace::forPath(t / "does-not-exist").has_value());
}
