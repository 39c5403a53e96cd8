#include "services/disk_space.h"

#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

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

namespace {

std::int64_t allocatedOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

}  // namespace

// Two trees on a tmpfs: a sparse file counts what it holds, a file linked twice inside one tree
// counts once, a file linked across the trees counts only when both go, and one that keeps a
// link outside never counts.
TEST(DiskSpace, FreedByRemovingCountsWhatTheDiskGetsBack) {
    vantorra::test::TempTree t;
    const std::string top = t.dir("disk");
    vantorra::test::TmpfsMount mount(top);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    const std::string a = top + "/a", b = top + "/b";
    std::filesystem::create_directories(a + "/sub");
    std::filesystem::create_directories(b);
    {
        std::ofstream sparse(a + "/sparse.img", std::ios::binary);
        sparse << std::string(4096, 's');
    }
    std::filesystem::resize_file(a + "/sparse.img", std::uintmax_t{2} << 20);
    { std::ofstream(a + "/sub/pair") << std::string(8192, 'p'); }
    std::filesystem::create_hard_link(a + "/sub/pair", a + "/pair2");
    { std::ofstream(a + "/shared") << std::string(12288, 'x'); }
    std::filesystem::create_hard_link(a + "/shared", b + "/shared");
    { std::ofstream(top + "/kept") << std::string(16384, 'k'); }
    std::filesystem::create_hard_link(top + "/kept", b + "/kept");

    const std::int64_t dirs = allocatedOf(a) + allocatedOf(a + "/sub") + allocatedOf(b);
    const std::int64_t sparse = allocatedOf(a + "/sparse.img");
    ASSERT_LT(sparse, std::int64_t{2} << 20);
    const std::int64_t pair = allocatedOf(a + "/pair2");
    const std::int64_t shared = allocatedOf(a + "/shared");
    ASSERT_GT(pair, 0);
    ASSERT_GT(shared, 0);

    const auto freed = DiskSpace::freedByRemoving({a, b, top + "/missing"});
    EXPECT_EQ(freed.mountPoint, top);
    ASSERT_EQ(freed.perRoot.size(), 3u);
    EXPECT_EQ(freed.perRoot[0], allocatedOf(a) + allocatedOf(a + "/sub") + sparse + pair);
    EXPECT_EQ(freed.perRoot[1], allocatedOf(b));
    EXPECT_EQ(freed.perRoot[2], 0);
    EXPECT_EQ(freed.total, dirs + sparse + pair + shared);
}

TEST(DiskSpace, MountPointsAndSharesByDisk) {
    vantorra::test::TempTree t;
    const std::string top = t.dir("disk");
    const std::string outside = t.file("outside.bin", "o");
    vantorra::test::TmpfsMount mount(top);
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
    std::filesystem::create_directories(top + "/deep/er");
    { std::ofstream(top + "/deep/er/f") << "f"; }
    EXPECT_EQ(DiskSpace::mountPointOf(top + "/deep/er/f"), top);
    EXPECT_EQ(DiskSpace::mountPointOf(top + "/deep/gone/away"), top);  // nearest existing
    EXPECT_EQ(DiskSpace::mountPointOf(top), top);
    EXPECT_EQ(DiskSpace::mountPointOf("relative/path"), std::nullopt);
    const auto outerMount = DiskSpace::mountPointOf(outside);
    ASSERT_TRUE(outerMount);
    EXPECT_NE(*outerMount, top);

    const auto shares = DiskSpace::sharesByDisk(
        {{top + "/deep/er/f", 100}, {outside, 7}, {top + "/deep", 20}, {top + "/gone", 1000}});
    ASSERT_EQ(shares.size(), 2u);
    EXPECT_EQ(shares[0], (vantorra::DiskShare{top, 120}));
    EXPECT_EQ(shares[1], (vantorra::DiskShare{*outerMount, 7}));
}
