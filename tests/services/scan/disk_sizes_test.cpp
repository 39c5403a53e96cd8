#include "services/scan/disk_freed.h"
#include "services/scan/scan_store.h"
#include "services/scanner/scan_messages.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using namespace vantorra;
using vantorra::test::RawDb;
using vantorra::test::runProcess;
using vantorra::test::scanNow;
using vantorra::test::TempTree;
using vantorra::test::TmpfsMount;

namespace {

void writeFile(const std::string& path, std::size_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    const std::string data(bytes, 'v');
    ASSERT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::close(fd);
}

// A file of `bytes` holding no data at all, as `truncate -s` makes it.
void sparseFile(const std::string& path, off_t bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, bytes), 0);
    ::close(fd);
}

void hardLink(const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    ASSERT_EQ(::link(from.c_str(), to.c_str()), 0) << to;
}

// scan/ is scanned; out/ holds the other link of one of its files, outside the scan.
void makeTree(const std::string& base) {
    writeFile(base + "/scan/a/data", 100000);
    hardLink(base + "/scan/a/data", base + "/scan/a/link2");
    hardLink(base + "/scan/a/data", base + "/scan/b/link");
    hardLink(base + "/scan/a/data", base + "/scan/b/c/link3");
    sparseFile(base + "/scan/a/sparse", std::int64_t{1} << 30);
    writeFile(base + "/scan/big", 200000);
    writeFile(base + "/scan/d/x", 50000);
    hardLink(base + "/scan/d/x", base + "/out/x");
    writeFile(base + "/scan/d/y", 3000);
    std::filesystem::create_directories(base + "/scan/e");
    ASSERT_EQ(::symlink(("/" + std::string(200, 't')).c_str(), (base + "/scan/e/long").c_str()), 0);
}

// What `du -s --block-size=1` says of one folder, run on its own.
std::int64_t du(const std::string& path) {
    const auto r = runProcess("du", {"-s", "--block-size=1", QString::fromStdString(path)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::stoll(r.out);
}

std::map<std::string, std::int64_t> folderDiskBytes(const std::string& db) {
    std::map<std::string, std::int64_t> out;
    const RawDb raw(db);
    for (const auto& line :
         raw.column("SELECT n.path || char(9) || d.disk_bytes FROM nodes n JOIN node_disk d ON "
                    "d.id = n.id WHERE n.is_dir = 1")) {
        const auto tab = line.find('\t');
        out[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
    }
    return out;
}

// Every row's path, and for each folder its totals: bytes, files, folders, allocated bytes.
std::map<std::string, std::string> rowsAndTotals(const std::string& db) {
    std::map<std::string, std::string> out;
    const RawDb raw(db);
    for (const auto& line : raw.column(
             "SELECT n.path || char(9) || CASE WHEN n.is_dir = 1 THEN n.size_bytes || ' ' || "
             "n.file_count || ' ' || n.dir_count || ' ' || IFNULL(d.disk_bytes, '-') ELSE '' END "
             "FROM nodes n LEFT JOIN node_disk d ON d.id = n.id")) {
        const auto tab = line.find('\t');
        out[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return out;
}

void expectFoldersMatchDu(const std::string& db, std::size_t folders) {
    const auto disk = folderDiskBytes(db);
    EXPECT_EQ(disk.size(), folders);
    for (const auto& [path, bytes] : disk) EXPECT_EQ(bytes, du(path)) << path;
}

}  // namespace

TEST(DiskSizes, FolderTotalsMatchDuWithSparseFilesAndHardLinks) {
    TempTree t;
    makeTree(t.path());
    const std::string root = t / "scan";
    const std::string db = t / "scan.db";
    scanNow(root, db);
    expectFoldersMatchDu(db, 6);  // scan, a, b, b/c, d, e

    auto store = ScanStore::open(db);
    EXPECT_EQ(store->metaInt(kMetaAllocatedBytes), du(root));
    EXPECT_EQ(store->diskBytesOf(root + "/a/sparse"), 0);
    EXPECT_EQ(store->nodeByPath(root + "/a/sparse")->sizeBytes, std::int64_t{1} << 30);
    // Every link shows its file's blocks; only the folder totals count the inode once.
    struct stat st {};
    ASSERT_EQ(::stat((root + "/a/data").c_str(), &st), 0);
    EXPECT_EQ(store->diskBytesOf(root + "/b/link"), st.st_blocks * 512);
    EXPECT_EQ(store->hardLinks().size(), 5u);  // a/data, a/link2, b/link, b/c/link3, d/x
}

TEST(DiskSizes, RemovalsKeepFolderTotalsEqualToDu) {
    const std::vector<std::vector<std::string>> cases = {
        {"b"},                       // one folder's links go, the file stays in a
        {"a/data", "a/link2"},       // two links of four
        {"a", "b"},                  // every link
        {"b/c/link3", "d", "big"},   // a file, a folder whose file has a link outside the scan
        {"b/c/link3", "b"},          // a folder after something inside it
        {"a/data", "d/y", "a", "d"}  // the same, twice, with a link kept elsewhere
    };
    for (const auto& removed : cases) {
        TempTree t;
        makeTree(t.path());
        const std::string root = t / "scan";
        const std::string db = t / "scan.db";
        scanNow(root, db);
        std::vector<std::string> paths;
        for (const auto& rel : removed) {
            paths.push_back(root + '/');
            paths.back() += rel;
            std::filesystem::remove_all(paths.back());
        }
        ScanStore::open(db)->removePaths(paths);
        SCOPED_TRACE(removed.front());
        for (const auto& [path, bytes] : folderDiskBytes(db)) EXPECT_EQ(bytes, du(path)) << path;
        EXPECT_EQ(RawDb(db).column("SELECT COUNT(*) FROM node_disk WHERE id NOT IN (SELECT id "
                                   "FROM nodes)"),
                  std::vector<std::string>{"0"});
        // The same rows and folder totals as a fresh scan of what remains.
        const std::string fresh = t / "fresh.db";
        scanNow(root, fresh);
        EXPECT_EQ(rowsAndTotals(db), rowsAndTotals(fresh));
    }
}

// On a file system of its own, what removing a selection gives back is read off its free
// space exactly.
TEST(DiskFreed, EqualsWhatATmpfsGetsBack) {
    struct Case {
        std::vector<std::string> selection;
        bool freesSomething;
    };
    const std::vector<Case> cases = {
        {{"a/data"}, false},                 // three more links stay
        {{"a"}, false},                      // b's links keep the data; sparse holds none
        {{"a", "b"}, true},                  // every link
        {{"a/data", "a/link2", "b"}, true},  // every link, some nested
        {{"d/x"}, false},                    // its other link is outside the scan
        {{"d"}, true},                       // y goes, x stays
        {{"big", "b/c"}, true},              // a file, and a folder whose link stays
    };
    for (const auto& c : cases) {
        TempTree t;
        TmpfsMount mount(t.path());
        if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << mount.error();
        makeTree(t.path());
        const std::string root = t / "scan";
        TempTree dbs;
        const std::string db = dbs / "scan.db";
        scanNow(root, db);
        auto store = ScanStore::open(db);
        std::vector<std::string> paths;
        for (const auto& rel : c.selection) {
            paths.push_back(root + '/');
            paths.back() += rel;
        }
        const auto freed = DiskFreed(*store).of(paths);
        ASSERT_TRUE(freed);

        struct statvfs before {};
        ASSERT_EQ(::statvfs(root.c_str(), &before), 0);
        for (const auto& p : paths) std::filesystem::remove_all(p);
        struct statvfs after {};
        ASSERT_EQ(::statvfs(root.c_str(), &after), 0);
        const auto gained =
            static_cast<std::int64_t>((after.f_bfree - before.f_bfree) * before.f_frsize);
        EXPECT_EQ(*freed, gained) << c.selection.front();
        EXPECT_EQ(*freed > 0, c.freesSomething) << c.selection.front();
    }
}

// The one-sweep figures for many entries are each entry's own figure, whatever the order asked.
TEST(DiskFreed, EachAloneIsEachEntrysOwnFigure) {
    TempTree t;
    makeTree(t.path());
    const std::string root = t / "scan";
    const std::string db = t / "scan.db";
    scanNow(root, db);
    std::vector<std::string> paths = RawDb(db).column("SELECT path FROM nodes ORDER BY id DESC");
    paths.push_back(root + "/not-scanned");
    paths.push_back(root + "/a");  // asked twice
    auto store = ScanStore::open(db);
    const DiskFreed freed(*store);
    const auto each = freed.eachAlone(paths);
    ASSERT_EQ(each.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(each[i], freed.of({paths[i]})) << paths[i];
    EXPECT_EQ(each[paths.size() - 2], std::nullopt);
    // The file whose other link is outside the scan frees nothing; a plain file its blocks.
    const auto at = [&](const std::string& rel) {
        const auto it = std::find(paths.begin(), paths.end(), root + "/" + rel);
        return each[static_cast<std::size_t>(it - paths.begin())];
    };
    EXPECT_EQ(at("d/x"), 0);
    EXPECT_GT(at("big"), 0);
}

TEST(DiskFreed, NoneWithoutAllocatedSizes) {
    TempTree t;
    t.file("r/f", "x");
    const std::string db = t / "scan.db";
    scanNow(t / "r", db);
    RawDb(db).exec("DROP TABLE node_disk");
    auto store = ScanStore::open(db);
    EXPECT_FALSE(store->hasDiskSizes());
    EXPECT_EQ(DiskFreed(*store).of({t / "r/f"}), std::nullopt);
    EXPECT_EQ(DiskFreed(*store).eachAlone({t / "r/f"}),
              std::vector<std::optional<std::int64_t>>{std::nullopt});
}
