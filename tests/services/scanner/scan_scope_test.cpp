/*
 * Checks which folders a scan enters and how it records those it leaves out. ScopeTree builds a
 * tree with a tmpfs inside it, each case scans that tree with other options, and the result is
 * read twice: as raw rows for sizes and absent paths, and through ScanStore for the marks on
 * unscanned folders. A folder that is not entered keeps a row of its own with zero totals, so the
 * sums above it still hold. Where no tmpfs can be mounted, the first test is skipped and the
 * second expects one unscanned folder fewer.
 */
#include "services/scan/scan_store.h"
#include "services/scanner/scanner.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace vantorra;
using vantorra::test::DbRow;
using vantorra::test::RawDb;
using vantorra::test::scanNow;
using vantorra::test::TempTree;
using vantorra::test::TmpfsMount;

namespace {

// Every folder's totals are the sums over its direct children.
void expectConsistentTotals(const std::vector<DbRow>& rows) {
    // The DbRow serves only as a set of counters here; its other fields stay unused.
    std::map<std::int64_t, DbRow> sums;
    for (const auto& r : rows) {
        if (!r.parentId) continue;
        auto& s = sums[*r.parentId];
        s.size += r.size;
        s.files += r.files;
        // A child folder counts itself and all folders beneath it. For keep/, the empty-of-folders
        // ex/ gives 0 + 1 = 1.
        s.dirs += r.isDir ? r.dirs + 1 : 0;
    }
    for (const auto& r : rows) {
        if (!r.isDir) continue;
        // A folder without children gets a fresh zero entry here, so its own totals must be zero
        // too.
        const DbRow& s = sums[r.id];
        EXPECT_EQ(r.size, s.size) << r.path;
        EXPECT_EQ(r.files, s.files) << r.path;
        EXPECT_EQ(r.dirs, s.dirs) << r.path;
    }
}

// root/ holds a.txt (100 B), mnt/ (a tmpfs with big.bin, 5000 B, and sub/x, 7 B) and
// keep/ with ex/ (x.bin, 300 B) and y.txt (20 B).
struct ScopeTree {
    // Members are destroyed in reverse order, so the mount goes before the tree that holds its
    // mount point. The databases have a tree of their own, which keeps them out of the scanned
    // sizes.
    TempTree t;
    TempTree dbs;
    std::unique_ptr<TmpfsMount> mount;

    ScopeTree() {
        t.file("a.txt", std::string(100, 'a'));
        t.file("keep/ex/x.bin", std::string(300, 'x'));
        t.file("keep/y.txt", std::string(20, 'y'));
        mount = std::make_unique<TmpfsMount>(t.dir("mnt"));
        // The files below must land on the tmpfs, so they are written only once it is mounted.
        // Otherwise mnt/ stays an ordinary empty folder, and callers have to ask mounted() before
        // they count on its sizes.
        if (!mount->mounted()) return;
        t.file("mnt/big.bin", std::string(5000, 'b'));
        t.file("mnt/sub/x", std::string(7, 'x'));
    }
};

std::map<std::string, DbRow> byPath(const std::vector<DbRow>& rows) {
    std::map<std::string, DbRow> out;
    for (const auto& r : rows) out.emplace(r.path, r);
    return out;
}

}  // namespace

TEST(ScanScope, MountsAndExcludedFoldersAreKeptAsEmptyRowsUnlessAskedFor) {
    ScopeTree tree;
    if (!tree.mount->mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << tree.mount->error();
    const std::string root = tree.t.path();
    struct Case {
        const char* name;
        ScanOptions options;
        // The root's file system holds 100 + 300 + 20 = 420 B and the mount 5007 B, together 5427
        // B. Without keep/ex and the mount 120 B remain; with the mount but without keep/ex and
        // mnt/sub it is 100 + 20 + 5000 = 5120 B.
        std::int64_t rootBytes;
        std::set<std::string> absent;  // relative to the root
        std::set<std::string> otherFileSystem;
        std::set<std::string> excluded;
    };
    const std::vector<Case> cases = {
        {"default stays on the root's file system",
         {},
         420,
         {"mnt/big.bin", "mnt/sub"},
         {"mnt"},
         {}},
        {"crossing enters the mount", {true, {}}, 5427, {}, {}, {}},
        {"an excluded folder is not entered",
         {false, {root + "/keep/ex"}},
         120,
         {"keep/ex/x.bin", "mnt/big.bin"},
         {"mnt"},
         {"keep/ex"}},
        {"an excluded path is compared after normalising",
         {true, {root + "//keep/./ex/", root + "/keep/ex/../../mnt/sub"}},
         5120,
         {"keep/ex/x.bin", "mnt/sub/x"},
         {},
         {"keep/ex", "mnt/sub"}},
        {"exclusions outside the root and of the root itself change nothing",
         {true, {root, root + "-other", "/nowhere"}},
         5427,
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's position in the vector, found from its address, gives each scan its own file.
        // This works only while c is a reference into cases.
        const std::string db = tree.dbs / (std::string("scan-") + std::to_string(&c - &cases[0]));
        ASSERT_NO_THROW(scanNow(root, db, c.options));
        const auto rows = RawDb(db).nodes();
        expectConsistentTotals(rows);
        const auto paths = byPath(rows);
        EXPECT_EQ(paths.at(root).size, c.rootBytes);
        for (const auto& rel : c.absent)
            EXPECT_FALSE(paths.count(std::string(root).append("/").append(rel))) << rel;

        auto store = ScanStore::open(db);
        std::set<std::string> other;
        std::set<std::string> excluded;
        for (const auto& n : store->unscannedNodes()) {
            // Cuts off the root and the "/" after it. The root itself may not be in the list, as
            // substr would then throw.
            const std::string rel = n.path.substr(root.size() + 1);
            EXPECT_TRUE(n.isDir);
            EXPECT_EQ(n.sizeBytes, 0) << rel;
            EXPECT_EQ(n.dirCount, 0) << rel;
            (n.unscanned == Unscanned::otherFileSystem ? other : excluded).insert(rel);
            // The same mark on every road to the row.
            EXPECT_EQ(store->nodeByPath(n.path)->unscanned, n.unscanned);
        }
        EXPECT_EQ(other, c.otherFileSystem);
        EXPECT_EQ(excluded, c.excluded);
        // The mark belongs to the folder left out, not to the one that contains it.
        EXPECT_EQ(store->nodeByPath(root + "/keep")->unscanned, Unscanned::no);
        EXPECT_EQ(store->metaInt("apparentBytes"), c.rootBytes);
    }
}

TEST(ScanScope, RemovedUnscannedRowsAndDatabasesWithoutTheKeysListNothing) {
    ScopeTree tree;
    const std::string db = tree.dbs / "scan.db";
    ASSERT_NO_THROW(scanNow(tree.t.path(), db, {false, {tree.t / "keep/ex"}}));
    auto store = ScanStore::open(db);
    // mnt/ is listed only if it really is another file system; keep/ex is listed in either case.
    ASSERT_EQ(store->unscannedNodes().size(), tree.mount->mounted() ? 2U : 1U);
    // The ids in meta are not enough to list a folder: once its row is gone, it must no longer
    // appear.
    store->removePaths({tree.t / "keep/ex", tree.t / "mnt"});
    EXPECT_TRUE(store->unscannedNodes().empty());

    RawDb(db).exec("DELETE FROM meta");
    EXPECT_TRUE(ScanStore::open(db)->unscannedNodes().empty());
    // Only 1, the root's id, is usable. "x" is no number, the part between the two commas is
    // empty, and the last value does not fit into 64 bits. None of them may stop the reading of
    // the list.
    RawDb(db).exec("INSERT INTO meta VALUES ('excludedIds', '1,x,,99999999999999999999')");
    const auto listed = ScanStore::open(db)->unscannedNodes();
    ASSERT_EQ(listed.size(), 1U);  // only the well-formed id that names a row
    EXPECT_EQ(listed[0].id, 1);
}
