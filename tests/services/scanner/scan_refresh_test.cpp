/*
 * Tests a refresh in place by comparing its result with a new scan of the same tree. The usual
 * path is makeTree, scanNow into a database beside the tree, a change on disk, refreshPath or
 * refreshRestored, and then expectSameAsRescan, which scans again into a second database and
 * compares the two by path. The remaining tests pin what such a comparison cannot show: which ids
 * survive, how many rows are touched, which requests are refused, and that a refusal leaves the
 * rows as they were. Databases lie next to the tree and not in it, because a scan would count
 * them.
 */
#include "services/scanner/scan_refresh.h"

#include "services/scan/ncdu_export.h"
#include "services/scan/ncdu_import.h"
#include "services/scanner/scanner.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

using namespace vantorra;
using vantorra::test::DbRow;
using vantorra::test::RawDb;
using vantorra::test::scanNow;
using vantorra::test::TempTree;
using vantorra::test::TmpfsMount;

namespace {

// A row as a fresh scan would write it, told by its path: ids differ between a refreshed index
// and a rescan, the folder a row lies in does not.
struct Shape {
    std::string parentPath, name;
    int isDir = 0, isSymlink = 0;
    std::int64_t size = 0, files = 0, dirs = 0;
    // Empty for links and for folders without a direct file, so it has to stay apart from a time
    // of 0.
    std::optional<std::int64_t> mtime;
    bool operator==(const Shape&) const = default;
};

// Used by gtest when two maps differ. The name is left out because the map key printed beside it
// is the full path.
std::ostream& operator<<(std::ostream& os, const Shape& s) {
    return os << "{in " << s.parentPath << ", dir " << s.isDir << ", link " << s.isSymlink << ", "
              << s.size << " B, " << s.files << " files, " << s.dirs << " dirs, mtime "
              << (s.mtime ? std::to_string(*s.mtime) : "none") << "}";
}

std::map<std::string, Shape> shapeOf(const std::vector<DbRow>& rows) {
    // A row names its parent only by id, so all paths are gathered before any Shape is built. A
    // parent id without a row makes at() throw, which fails the test.
    std::map<std::int64_t, std::string> pathById;
    for (const auto& r : rows) pathById[r.id] = r.path;
    std::map<std::string, Shape> out;
    for (const auto& r : rows) {
        Shape s{r.parentId ? pathById.at(*r.parentId) : "",
                r.name,
                r.isDir,
                r.isSymlink,
                r.size,
                r.files,
                r.dirs,
                r.mtime};
        // emplace refuses a path it already holds, so a duplicate row is reported here instead of
        // vanishing in the map.
        EXPECT_TRUE(out.emplace(r.path, s).second) << "two rows for " << r.path;
        // Ids must still grow from folder to content after a refresh. The strict comparison also
        // rules out a row that is its own parent, and any cycle.
        if (r.parentId) {
            EXPECT_LT(*r.parentId, r.id) << r.path << " before its folder";
        }
    }
    return out;
}

// The folders a scan left unscanned, by path.
std::set<std::string> unscannedPaths(const RawDb& db, const char* key) {
    std::set<std::string> out;
    // The meta value is a comma-separated list of ids and goes into IN (...) as it stands. A
    // database without the key yields no list and so an empty set.
    for (const auto& ids :
         db.column(std::string("SELECT value FROM meta WHERE key = '") + key + "'")) {
        for (const auto& p : db.column("SELECT path FROM nodes WHERE id IN (" + ids + ")"))
            out.insert(p);
    }
    return out;
}

// The index after the refresh holds exactly what a new scan of the same tree holds.
void expectSameAsRescan(const TempTree& t, const std::string& dbPath, const ScanOptions& options) {
    const std::string fresh = t.path() + "-fresh.db";
    scanNow(t.path(), fresh, options);
    const RawDb refreshed(dbPath);
    const RawDb rescanned(fresh);
    EXPECT_EQ(shapeOf(refreshed.nodes()), shapeOf(rescanned.nodes()));
    // Allocated sizes too, with no row left behind by the rows that went.
    const char* disk =
        "SELECT n.path || ' ' || IFNULL(d.disk_bytes, 'none') FROM nodes n LEFT JOIN node_disk d "
        "ON d.id = n.id ORDER BY n.path";
    // The join is by id but the output is by path, so differing ids do no harm. A node without a
    // disk row shows as 'none', which makes a size missing on one side a difference.
    EXPECT_EQ(refreshed.column(disk), rescanned.column(disk));
    // The join above starts from nodes and cannot see disk rows whose node is gone, so these are
    // counted on their own.
    EXPECT_EQ(refreshed.column("SELECT COUNT(*) FROM node_disk WHERE id NOT IN (SELECT id FROM "
                               "nodes)"),
              std::vector<std::string>{"0"});
    // The lists hold ids, which may differ between the two databases, so they are turned into
    // paths before they are compared.
    for (const char* key : {kMetaOtherFileSystemIds, kMetaExcludedIds})
        EXPECT_EQ(unscannedPaths(refreshed, key), unscannedPaths(rescanned, key)) << key;
    deleteDbQuietly(fresh);
}

// root/ a/ (x.txt 3 B, b/ (y.txt 5 B, c/ (z.bin 7 B)), link -> x.txt), d/ (w.txt 11 B)
void makeTree(const TempTree& t) {
    // No two different sets of the sizes 3, 5, 7 and 11 have the same sum, so a wrong total tells
    // which files went into it. Folder a holds 15 B in 3 files and 2 folders, and the root holds
    // 26 B.
    t.file("a/x.txt", "xxx");
    t.file("a/b/y.txt", "yyyyy");
    t.file("a/b/c/z.bin", "zzzzzzz");
    t.symlink("a/link", "x.txt");
    t.file("d/w.txt", "wwwwwwwwwww");
}

// Sets access and modification time alike, on a link itself and not on its target. The ASSERT
// leaves only this helper: a caller goes on after a failure, though the test is marked as failed.
void setMtime(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

struct RefreshCase {
    const char* name;
    // Runs between the first scan and the refresh, so the index does not know of what it does.
    std::function<void(const TempTree&)> change;
    const char* refresh;  // relative to the root; "" for the root itself
    // A target that is still on disk gives refreshed, one that is gone gives removed.
    RefreshOutcome::Status status;
};

class RefreshCases : public ::testing::TestWithParam<RefreshCase> {};

TEST_P(RefreshCases, IndexEqualsARescanOfTheChangedTree) {
    const RefreshCase& c = GetParam();
    TempTree t;
    makeTree(t);
    const std::string db = t.path() + ".db";
    scanNow(t.path(), db);
    c.change(t);
    // The root is named exactly as it was given to the scan, not as a join with an empty part.
    const std::string target = *c.refresh ? t / c.refresh : t.path();
    const RefreshOutcome r = refreshPath(db, target);
    EXPECT_EQ(r.status, c.status) << r.message;
    // This applies to the removed cases as well: the totals and newest times of the folders above
    // the target must follow, not just the rows below it.
    expectSameAsRescan(t, db, {});
    deleteDbQuietly(db);
}

// The targets cover a folder whose direct or deeper content changed, a file on its own, the root,
// a path the index has not seen but whose parent it has, and a path that has left the disk.
const RefreshCase kCases[] = {
    {"FileAdded", [](const TempTree& t) { t.file("a/b/new.txt", "0123456789"); }, "a/b",
     RefreshOutcome::Status::refreshed},
    {"FileRemoved", [](const TempTree& t) { std::filesystem::remove(t / "a/b/y.txt"); }, "a/b",
     RefreshOutcome::Status::refreshed},
    {"FileGrown",
     [](const TempTree& t) {
         // The temporary stream is closed at the end of this statement, so the time set next is
         // not overwritten by a late write. z.bin grows from 7 to 1007 B, which makes a/b 1012 B
         // and, above the target, a 1015 B.
         std::ofstream(t / "a/b/c/z.bin", std::ios::app) << std::string(1000, 'z');
         setMtime(t / "a/b/c/z.bin", 2000000000);
     },
     "a/b", RefreshOutcome::Status::refreshed},
    {"FolderAddedWithFiles",
     [](const TempTree& t) {
         t.file("a/n/m/deep.txt", "deep");
         t.file("a/n/top.txt", "t");
     },
     "a", RefreshOutcome::Status::refreshed},
    {"SubfolderRemoved", [](const TempTree& t) { std::filesystem::remove_all(t / "a/b/c"); }, "a",
     RefreshOutcome::Status::refreshed},
    {"FileBecameFolder",
     [](const TempTree& t) {
         // The file must go first, since no folder can be made where it stands. One path then
         // changes its kind, and the old file row may not stay beside the new folder row.
         std::filesystem::remove(t / "a/x.txt");
         t.file("a/x.txt/inner", "12");
     },
     "a", RefreshOutcome::Status::refreshed},
    {"RootRefreshed", [](const TempTree& t) { t.file("top.txt", "top"); }, "",
     RefreshOutcome::Status::refreshed},
    {"OneFileGrownAndNewerInItsFolder",
     [](const TempTree& t) {
         // y.txt grows from 5 to 9 B and becomes the newest file of a/b. Though the target is only
         // the file, the folder's newest time has to change with it.
         std::ofstream(t / "a/b/y.txt", std::ios::app) << "more";
         setMtime(t / "a/b/y.txt", 2100000000);
     },
     "a/b/y.txt", RefreshOutcome::Status::refreshed},
    {"FileNewToTheIndex", [](const TempTree& t) { t.file("d/late.txt", "late!"); }, "d/late.txt",
     RefreshOutcome::Status::refreshed},
    {"FolderNewToTheIndex", [](const TempTree& t) { t.file("d/e/f/g.txt", "gg"); }, "d/e",
     RefreshOutcome::Status::refreshed},
    {"FolderVanished", [](const TempTree& t) { std::filesystem::remove_all(t / "a/b"); }, "a/b",
     RefreshOutcome::Status::removed},
    {"FileVanished", [](const TempTree& t) { std::filesystem::remove(t / "a/x.txt"); }, "a/x.txt",
     RefreshOutcome::Status::removed},
};

// gtest takes these names as part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Refresh, RefreshCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Refresh, OnlyTheFolderIsRewrittenAndOtherIdsStay) {
    TempTree t;
    makeTree(t);
    const std::string db = t.path() + ".db";
    scanNow(t.path(), db);
    std::map<std::string, std::int64_t> before;
    for (const auto& r : RawDb(db).nodes()) before[r.path] = r.id;
    t.file("a/b/c/new.bin", "n");
    const RefreshOutcome r = refreshPath(db, t / "a/b/c/");  // a trailing "/" names it too
    ASSERT_EQ(r.status, RefreshOutcome::Status::refreshed) << r.message;
    EXPECT_EQ(r.path, t / "a/b/c");
    // Two rows go, a/b/c and z.bin, and three come, the folder again with z.bin and new.bin. The
    // folder is counted on both sides even though it keeps its id. Its size is 7 + 1 = 8 B.
    EXPECT_EQ(r.rowsRemoved, 2);
    EXPECT_EQ(r.rowsWritten, 3);
    EXPECT_EQ(r.fileCount, 2);
    EXPECT_EQ(r.sizeBytes, 8);
    for (const auto& row : RawDb(db).nodes()) {
        // Files inside the rewritten folder may get new ids. new.bin has no entry in the earlier
        // map either, so at() would throw for it.
        if (row.path == t / "a/b/c/z.bin" || row.path == t / "a/b/c/new.bin") continue;
        EXPECT_EQ(row.id, before.at(row.path)) << row.path;  // the folder keeps its id
    }
    deleteDbQuietly(db);
}

TEST(Refresh, RefusedOutsideTheRootAndForAPathTheIndexCannotPlace) {
    TempTree t;
    makeTree(t);
    const std::string db = t.path() + ".db";
    scanNow(t.path(), db);
    const auto before = RawDb(db).nodes();
    TempTree other;
    // The "-sibling" path begins with the text of the root without lying in it, so a bare prefix
    // test would let it through. a/missing.txt has an indexed parent but is not on disk, unlike
    // d/late.txt in the cases above, which is taken in.
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {other.path(), kRefreshOutside},
        {t.path() + "-sibling", kRefreshOutside},
        {t / "nowhere/else", kRefreshNotIndexed},
        {t / "a/missing.txt", kRefreshNotIndexed},
    };
    for (const auto& c : cases) {
        const RefreshOutcome r = refreshPath(db, c.path);
        EXPECT_EQ(r.status, RefreshOutcome::Status::refused) << c.path;
        EXPECT_EQ(r.message, c.message) << c.path;
    }
    // Whole rows are compared, ids included: a refusal may not rewrite anything, not even with
    // equal content.
    EXPECT_EQ(RawDb(db).nodes(), before);
    deleteDbQuietly(db);
}

TEST(Refresh, AnImportedScanIsRefusedAndLeftAsItIs) {
    TempTree t;
    makeTree(t);
    const std::string scanned = t.path() + ".db";
    scanNow(t.path(), scanned);
    const std::string file = t.path() + ".json";
    exportNcdu(scanned, file);
    const std::string imported = t.path() + "-imported.db";
    importNcdu(file, imported);
    // A real change at a path the imported index knows, so the refusal can only come from the
    // index being an import.
    t.file("a/b/new.txt", "new");
    const auto before = RawDb(imported).nodes();
    const RefreshOutcome r = refreshPath(imported, t / "a/b");
    EXPECT_EQ(r.status, RefreshOutcome::Status::refused);
    EXPECT_EQ(r.message, kRefreshImported);
    EXPECT_EQ(RawDb(imported).nodes(), before);
    // For an import the restore call returns an empty list, not one refused outcome for each path.
    EXPECT_TRUE(refreshRestored(imported, {t / "a/b/new.txt"}).empty());
    for (const auto& p : {scanned, imported}) deleteDbQuietly(p);
    std::filesystem::remove(file);
}

TEST(Refresh, ExcludedFoldersStayUnscannedAndNewMountsAreNotEntered) {
    TempTree t;
    makeTree(t);
    t.file("a/skip/inside.txt", "not counted");
    // During the first scan this is an ordinary empty folder on the root's file system. It becomes
    // a mount only afterwards, so the refresh has to notice the change itself.
    t.dir("a/mnt");
    ScanOptions options;
    options.excluded = {t / "a/skip"};
    const std::string db = t.path() + ".db";
    scanNow(t.path(), db, options);
    TmpfsMount mount(t / "a/mnt");
    // Without the right to mount, nothing is written here, and the checks on the excluded folder
    // still run before the test is skipped.
    if (mount.mounted()) t.file("a/mnt/on-tmpfs.txt", "elsewhere");
    t.file("a/skip/more.txt", "still not counted");
    t.file("a/grew.txt", "grew");
    // The excluded folder is known to the index, not to the options of this refresh.
    const RefreshOutcome r = refreshPath(db, t / "a");
    ASSERT_EQ(r.status, RefreshOutcome::Status::refreshed) << r.message;
    // The rescan does need the options, because a new database knows nothing of the exclusion.
    expectSameAsRescan(t, db, options);
    EXPECT_EQ(refreshPath(db, t / "a/skip").message, kRefreshUnscanned);
    if (!mount.mounted()) GTEST_SKIP() << "tmpfs not mounted: " << mount.error();
    EXPECT_EQ(unscannedPaths(RawDb(db), kMetaOtherFileSystemIds), std::set{t / "a/mnt"});
    deleteDbQuietly(db);
}

TEST(Refresh, RestoredPathsComeBackWithTheirWholeTrees) {
    TempTree t;
    makeTree(t);
    const std::string db = t.path() + ".db";
    scanNow(t.path(), db);
    // Gone from the disk and the index, as a removal leaves them; then put back.
    TempTree aside;
    std::filesystem::rename(t / "a/b", aside / "b");
    std::filesystem::rename(t / "d/w.txt", aside / "w.txt");
    // With the path gone from disk, a refresh takes its rows out of the index. This sets up the
    // state from which the restore starts.
    ASSERT_EQ(refreshPath(db, t / "a/b").status, RefreshOutcome::Status::removed);
    ASSERT_EQ(refreshPath(db, t / "d/w.txt").status, RefreshOutcome::Status::removed);
    std::filesystem::rename(aside / "b", t / "a/b");
    std::filesystem::rename(aside / "w.txt", t / "d/w.txt");
    TempTree elsewhere;
    // z.bin is listed before the folder that contains it, so folding it into a/b cannot depend on
    // the order of the input.
    const auto outcomes = refreshRestored(
        db, {t / "a/b/c/z.bin", t / "a/b", t / "d/w.txt", elsewhere / "x", t.path()});
    ASSERT_EQ(outcomes.size(), 2U);  // a/b once, with z.bin in it; the others are not below
    EXPECT_EQ(outcomes[0].path, t / "a/b");
    expectSameAsRescan(t, db, {});
    deleteDbQuietly(db);
}

TEST(Refresh, ARefreshedIndexExportsAsARescanDoes) {
    TempTree t;
    makeTree(t);
    const std::string db = t.path() + ".db";
    scanNow(t.path(), db);
    t.file("a/b/new/file.txt", "fresh");
    ASSERT_EQ(refreshPath(db, t / "a/b").status, RefreshOutcome::Status::refreshed);
    const std::string fresh = t.path() + "-fresh.db";
    scanNow(t.path(), fresh);
    const std::string one = t.path() + "-1.json";
    const std::string two = t.path() + "-2.json";
    exportNcdu(db, one);
    exportNcdu(fresh, two);
    auto body = [](const std::string& p) {
        const std::string all = vantorra::test::readAll(p);
        return all.substr(all.find('\n'));  // past the header and its time stamp
    };
    // Equal text also demands the same order of entries, which the comparisons by path do not look
    // at. The refreshed index has to export alike although its new rows came later.
    EXPECT_EQ(body(one), body(two));
    for (const auto& p : {db, fresh}) deleteDbQuietly(p);
    for (const auto& p : {one, two}) std::filesystem::remove(p);
}

}  // namespace
