/*
 * Scans temporary trees into a database and checks what ScanStore reads from it: capped child
 * lists, newest times, raw queries, metadata and disk usage. It also checks removal, which must
 * lower the totals of the folders above and be visible to a new connection. Most tests create
 * files first and call the fixture's scan() last, since the store answers from the database and
 * not from the disk. One test writes its database by hand to get metadata that a scan would not
 * produce.
 */
#include "services/scan/scan_store.h"

#include "support/scan_support.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace vantorra;
using vantorra::test::scanNow;
using vantorra::test::TempTree;

namespace {

// Splits milliseconds into seconds and nanoseconds: 5000123 becomes 5000 s and 123000000 ns. The
// time must not be before 1970, where the remainder could be negative, which is not a valid
// nanosecond count. A symlink is changed itself, not its target.
void setMtime(const std::string& path, std::int64_t ms) {
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = ms / 1000;
    ts[0].tv_nsec = ts[1].tv_nsec = (ms % 1000) * 1000000;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0);
}

// Keeps the databases in a tree of their own, so a scan does not find the file it is writing and
// the expected totals hold only the test's files.
class ScanStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<ScanStore> scan() {
        scanNow(t.path(), dbs / "scan.db");
        return ScanStore::open(dbs / "scan.db");
    }
    TempTree t;
    TempTree dbs;
};

}  // namespace

TEST_F(ScanStoreTest, ChildrenAreCappedWithARollupRow) {
    // 500 children: no rollup; 501: one left out; 1200: 700 left out.
    for (const int n : {500, 501, 1200})
        for (int i = 0; i < n; ++i)
            t.file("c" + std::to_string(n) + "/" + std::to_string(i), std::string(i % 97 + 1, 'x'));
    auto store = scan();
    for (const int n : {500, 501, 1200}) {
        const auto folder = store->nodeByPath(t / ("c" + std::to_string(n)));
        ASSERT_TRUE(folder);
        // The list holds at most 500 real children, largest first, and one more row that stands
        // for the rest: 501 rows for both 501 and 1200 files.
        const auto kids = store->childrenOf(*folder);
        const int left = n - 500;
        ASSERT_EQ(kids.size(), size_t(500 + (left > 0 ? 1 : 0))) << n;
        std::int64_t listed = 0;
        for (size_t i = 0; i < 500; ++i) {
            EXPECT_FALSE(kids[i].isRollup);
            listed += kids[i].sizeBytes;
            if (i > 0) {
                EXPECT_GE(kids[i - 1].sizeBytes, kids[i].sizeBytes);
            }
        }
        if (left == 0) continue;
        const FsNode& roll = kids.back();
        EXPECT_TRUE(roll.isRollup);
        EXPECT_EQ(roll.name,
                  left == 1 ? "1 smaller item" : std::to_string(left) + " smaller items");
        // The rollup is not an entry on disk, so it has no path to act on and an id that belongs
        // to no row.
        EXPECT_EQ(roll.path, "");
        EXPECT_EQ(roll.id, 0);
        EXPECT_FALSE(roll.isDir);
        // What is listed plus the rollup must equal the folder's total, so no bytes vanish from
        // the view. Its file count equals the number left out because each child here is a single
        // file.
        EXPECT_EQ(roll.sizeBytes, folder->sizeBytes - listed);
        EXPECT_EQ(roll.fileCount, left);
        if (left == 1) {
            // Sizes run from 1 to 97 and repeat, so several of the 501 files have 1 byte;
            // whichever of them is left out, the rollup has 1 byte.
            EXPECT_EQ(roll.sizeBytes, 1);  // the smallest child
        }
    }
}

TEST_F(ScanStoreTest, EqualSizesByNameAndFilesHaveNoChildren) {
    t.file("b", "xx");
    t.file("a", "yy");
    t.file("C", "zz");
    t.file("big", "zzzz");
    t.file("\xc3\xa9", "ee");
    auto store = scan();
    const auto kids = store->childrenOf(*store->root());
    std::vector<std::string> names;
    names.reserve(kids.size());
    for (const auto& k : kids) names.push_back(k.name);
    // Size comes first, then the name by bytes: upper case C sorts before a, and the accented
    // letter comes after ASCII.
    EXPECT_EQ(names, (std::vector<std::string>{"big", "C", "a", "b", "\xc3\xa9"}));
    EXPECT_TRUE(store->childrenOf(kids[0]).empty());

    // A synthetic node carries its own children.
    FsNode synthetic;
    synthetic.children = {kids[0]};
    EXPECT_EQ(store->childrenOf(synthetic).size(), 1u);
}

TEST_F(ScanStoreTest, NewestUnderLooksThroughSubfolders) {
    setMtime(t.file("top/a/old.txt", "1"), 1'000'000);
    setMtime(t.file("top/b/deep/new.txt", "2"), 5'000'123);
    t.dir("nofiles/inner");
    auto store = scan();
    const auto top = store->nodeByPath(t / "top");
    // The folder top holds no file directly, so it has no time of its own; newestUnder has to go
    // down to deep/new.txt to find one.
    EXPECT_FALSE(top->lastModified);
    EXPECT_EQ(store->newestUnder(*top), FsNode::timeFromMillis(5'000'123));
    // Folders alone give no time, even though they have one on disk.
    EXPECT_FALSE(store->newestUnder(*store->nodeByPath(t / "nofiles")));
    FsNode synthetic;
    // A node that is not from the database has no rows to search, so its own time is the answer.
    synthetic.lastModified = FsNode::timeFromMillis(42);
    EXPECT_EQ(store->newestUnder(synthetic), FsNode::timeFromMillis(42));
}

TEST_F(ScanStoreTest, RemovePathsLowersAncestorsOnce) {
    t.file("a/b/one", std::string(100, 'x'));
    t.file("a/b/c/two", std::string(20, 'x'));
    t.file("a/keep", std::string(3, 'x'));
    t.symlink("a/ln", "/");
    auto store = scan();
    const auto before = *store->root();
    const auto b = *store->nodeByPath(t / "a/b");
    EXPECT_EQ(b.dirCount, 1);

    // Mixes a folder with a file inside it, an empty string, a path that does not exist and a
    // link. The nested file goes with a/b and must not be subtracted a second time, and the empty
    // and missing paths must change nothing.
    store->removePaths({"", t / "a/b", t / "a/b/c/two", t / "missing", t / "a/ln"});
    EXPECT_FALSE(store->nodeByPath(t / "a/b"));
    EXPECT_FALSE(store->nodeByPath(t / "a/b/c"));
    EXPECT_FALSE(store->nodeByPath(t / "a/b/c/two"));
    EXPECT_FALSE(store->nodeByPath(t / "a/ln"));
    const auto a = *store->nodeByPath(t / "a");
    EXPECT_EQ(a.sizeBytes, 3);
    EXPECT_EQ(a.fileCount, 1);
    EXPECT_EQ(a.dirCount, 0);
    const auto root = *store->root();
    // The 120 bytes are 100 for one and 20 for two. The folders lost are b and c, and the link
    // takes nothing from the file count.
    EXPECT_EQ(root.sizeBytes, before.sizeBytes - 120);
    EXPECT_EQ(root.fileCount, before.fileCount - 2);
    EXPECT_EQ(root.dirCount, before.dirCount - 2);
    EXPECT_EQ(root.lastModified, before.lastModified);

    // Meta keeps describing the scan as it was.
    store->removePaths({t / "a/keep"});
    EXPECT_EQ(store->root()->sizeBytes, 0);
    EXPECT_EQ(store->root()->fileCount, 0);
    // Still 100 + 20 + 3, although no bytes are left in the index.
    EXPECT_EQ(store->metaInt("apparentBytes"), 123);

    // A second connection sees the change.
    auto other = ScanStore::open(dbs / "scan.db");
    EXPECT_EQ(other->root()->sizeBytes, 0);
}

TEST_F(ScanStoreTest, SelectNodesMapsRowsAndBindsArguments) {
    t.file("x.log", std::string(10, 'l'));
    t.file("y.txt", std::string(20, 't'));
    auto store = scan();
    // Both files pass the size limit of 5, so the single row shows that the second argument was
    // bound as well.
    const auto rows = store->selectNodes(
        "SELECT * FROM nodes WHERE is_dir = 0 AND size_bytes >= ? AND name LIKE ? ORDER BY id",
        {std::int64_t{5}, std::string("%.log")});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].path, t / "x.log");
    // The root has id 1, and x.log lies directly in it.
    EXPECT_EQ(rows[0].parentId, 1);
    EXPECT_EQ(rows[0].extension(), "log");
    // A column of the wrong type fails the query.
    EXPECT_THROW(store->selectNodes("SELECT id, parent_id, 5 AS path, name, is_dir, is_symlink, "
                                    "size_bytes, file_count, dir_count, last_modified FROM nodes"),
                 SqliteError);
    EXPECT_THROW(store->selectNodes("SELECT nonsense"), SqliteError);
}

TEST_F(ScanStoreTest, EndsWithNoCaseAnswersAsLikeDoes) {
    t.file("x.txt", "x");
    auto store = scan();
    // Mixes case, names shorter than a suffix, a suffix in the middle, and bytes that are not
    // ASCII or not valid UTF-8, where a byte comparison and LIKE could part ways.
    const std::vector<std::string> names = {"a.tmp",
                                            "A.TMP",
                                            "b.Temp",
                                            "c.tmp.bak",
                                            ".tmp",
                                            "tmp",
                                            "",
                                            "d.crdownload",
                                            "e.PART",
                                            "f.par",
                                            "g\xc3\xa9.tmp",
                                            "h\xff\x80.tmp",
                                            "i.t\xc3\xa9mp",
                                            "j.tmp\xc3",
                                            "k\xc3.tmp",
                                            "l.\xe1\xba\x9eMP",
                                            "m.log",
                                            "n.LOG",
                                            "o.logs"};
    for (const auto& name : names) {
        // The queries read no table; the name is bound once and used in each column. Columns 0 and
        // 1 compare the list of suffixes with LIKE, columns 2 and 3 a single suffix.
        const auto rows = store->selectRows(
            "SELECT ends_with_nocase(?1, '.crdownload', '.part', '.tmp', '.temp'), (?1 LIKE "
            "'%.crdownload' OR ?1 LIKE '%.part' OR ?1 LIKE '%.tmp' OR ?1 LIKE '%.temp'), "
            "ends_with_nocase(?1, '.log'), ?1 LIKE '%.log'",
            {name});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], rows[0][1]) << name;
        EXPECT_EQ(rows[0][2], rows[0][3]) << name;
    }
    // Here the function differs from LIKE, which gives NULL for NULL: it answers 0.
    EXPECT_EQ(store->selectRows("SELECT ends_with_nocase(NULL, '.tmp')")[0][0],
              ScanStore::SqlValue(std::int64_t{0}));
}

TEST(ScanStore, MetaNumbersAndDiskUsage) {
    TempTree dbs;
    const std::string db = dbs / "m.db";
    auto w = ScanDbWriter::create(db);
    // A lone root row is enough, as this test reads nothing but metadata.
    w->insertNode(1, std::nullopt, "r", "/r", true, false, 0, 0, 0, std::nullopt);
    w->setMeta("fileCount", "12");
    w->setMeta("dirCount", "12abc");
    w->setMeta("skipped", "");
    w->setMeta("diskTotalBytes", "100");
    w->setMeta("diskUsedBytes", "60");  // no free bytes: the probe did not finish
    w->finish();
    auto store = ScanStore::open(db);
    EXPECT_EQ(store->metaInt("fileCount"), 12);
    // The whole text has to be a number: 12abc is not read as 12, and an empty value counts as no
    // number, just like a missing key. The text itself stays readable through metaString.
    EXPECT_FALSE(store->metaInt("dirCount"));
    EXPECT_FALSE(store->metaInt("skipped"));
    EXPECT_FALSE(store->metaInt("absent"));
    EXPECT_EQ(store->metaString("dirCount"), "12abc");
    EXPECT_FALSE(store->diskUsage());

    // Opening must not create the file, as SQLite does by default; otherwise a mistyped path would
    // look like an empty scan.
    EXPECT_THROW(ScanStore::open(dbs / "never-created.db"), SqliteError);
    EXPECT_FALSE(std::filesystem::exists(dbs / "never-created.db"));
}

TEST_F(ScanStoreTest, DiskUsageFromARealScan) {
    t.file("f", "x");
    auto store = scan();
    const auto du = store->diskUsage();
    // A finished scan records the disk figures. Their size depends on the machine, so the test
    // asks just for a total above zero.
    ASSERT_TRUE(du);
    EXPECT_GT(du->totalBytes, 0);
}
