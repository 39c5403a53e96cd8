/*
 * Checks the scanner from the finished database back to the disk. Reference walks the same tree in
 * the simplest way and yields the rows, ids and totals that the index must match one for one,
 * whatever the number of walkers. Further tests build trees that are hard to scan, such as very
 * deep, long-named, unreadable or changing ones, and the last ones follow the life of a scan:
 * progress, transactions, database names, errors and cancelling. Most tests keep the databases in
 * a second TempTree, so that the scan does not meet its own output.
 */
#include "services/scanner/scanner.h"

#include "services/scan/scan_store.h"
#include "services/scanner/scan_walk.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>

using namespace vantorra;
using vantorra::test::DbRow;
using vantorra::test::RawDb;
using vantorra::test::readAll;
using vantorra::test::scanNow;
using vantorra::test::ScopedEnv;
using vantorra::test::TempTree;

namespace {

// lstat looks at the entry itself, so a link counts as existing even if its target does not.
bool exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The plain recursive walk the index must equal: ids in walk order with entries in name order,
// a folder's totals over everything beneath it.
struct Reference {
    std::vector<DbRow> rows;
    // The last id given out. It is raised before use, so the root gets 1.
    std::int64_t next = 0;
    // Counts folders that cannot be opened and entries whose status cannot be read. Pipes, sockets
    // and devices are left out without being counted here.
    std::int64_t skipped = 0;

    struct Totals {
        std::int64_t bytes = 0, files = 0, dirs = 0;
    };

    // Writes the row of a folder before those of its content, so that parents have lower ids, and
    // returns the totals for the caller to add to its own. The row starts with zeros and is
    // completed after the recursion.
    Totals walk(const std::string& path, const std::string& name, std::int64_t id,
                std::optional<std::int64_t> parent) {
        DbRow self{id, parent, name, path, 1, 0, 0, 0, 0, std::nullopt};
        // An index and not a reference, because the rows added below can move the vector's
        // storage.
        const size_t selfIndex = rows.size();
        rows.push_back(self);
        DIR* d = ::opendir(path.c_str());
        if (!d) {
            // The row already added stays, with zero totals: an unreadable folder is part of the
            // index.
            ++skipped;
            return {};
        }
        std::vector<std::string> names;
        while (auto* de = ::readdir(d)) {
            std::string n = de->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
        // readdir gives no fixed order. Strings compare by unsigned bytes, so the order depends on
        // no locale and names that are not UTF-8 have a definite place.
        std::sort(names.begin(), names.end());
        // Without trailing slashes the join below yields exactly one "/". For the root "/" the
        // prefix becomes empty and its children are "/name".
        std::string prefix = path;
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        Totals t;
        std::optional<std::int64_t> newest;
        for (const auto& n : names) {
            std::string p = prefix;
            p += '/';
            p += n;
            struct stat st;
            if (::lstat(p.c_str(), &st) != 0) {
                ++skipped;
                continue;
            }
            // lstat does not follow links, so a link to a folder ends up here and is never walked.
            // It takes an id but adds nothing to the totals.
            if (S_ISLNK(st.st_mode)) {
                rows.push_back({++next, id, n, p, 0, 1, 0, 0, 0, std::nullopt});
            } else if (S_ISDIR(st.st_mode)) {
                // The folder takes its id before the recursion and its next sibling takes one
                // after it. With a/ holding x, followed by b, the ids are root 1, a 2, a/x 3, b 4.
                const auto sub = walk(p, n, ++next, id);
                t.bytes += sub.bytes;
                t.files += sub.files;
                t.dirs += sub.dirs + 1;
            } else if (S_ISREG(st.st_mode)) {
                // Whole milliseconds, cut and not rounded: 1 s and 999,999,999 ns give 1999.
                const std::int64_t ms =
                    std::int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
                rows.push_back({++next, id, n, p, 0, 0, st.st_size, 1, 0, ms});
                t.bytes += st.st_size;
                t.files += 1;
                // Only direct files count. The newest time of a subfolder is not passed up, so a
                // folder that holds only folders has none.
                newest = std::max(newest.value_or(ms), ms);
            }
        }
        auto& r = rows[selfIndex];
        r.size = t.bytes;
        r.files = t.files;
        r.dirs = t.dirs;
        r.mtime = newest;
        return t;
    }

    static Reference of(const std::string& root) {
        Reference ref;
        std::string stripped = root;
        while (!stripped.empty() && stripped.back() == '/') stripped.pop_back();
        // For "/tmp/t//" the name is "t". For "/" nothing is left after stripping, so the root
        // keeps its path as its name.
        std::string name = stripped.substr(stripped.rfind('/') + 1);
        if (name.empty()) name = root;
        ref.walk(root, name, ++ref.next, std::nullopt);
        std::sort(ref.rows.begin(), ref.rows.end(),
                  [](const DbRow& a, const DbRow& b) { return a.id < b.id; });
        return ref;
    }
};

// A tree with some of everything: nested folders, empty ones, sizes, links, odd names.
void buildMixedTree(const TempTree& t, unsigned seed, int folders) {
    std::mt19937 rng(seed);
    // The empty string stands for the root. Each new folder joins the list and can be chosen as a
    // parent, which is how the nesting arises.
    std::vector<std::string> dirs{""};
    const char* odd[] = {"new\nline", "caf\xc3\xa9", "bad\xff\xfe", "-dash",
                         "quote\"s",  "back\\slash", ".hidden",     "B",
                         "a",         "dev",         "proc"};
    for (int i = 0; i < folders; ++i) {
        const std::string parent = dirs[rng() % dirs.size()];
        // The first eleven folders take the odd names, so a caller must ask for at least that many
        // to have them all.
        std::string name = (i < 11) ? odd[i] : "d" + std::to_string(rng() % 1000);
        const std::string rel =
            parent.empty() ? name : std::string(parent).append("/").append(name);
        t.dir(rel);
        dirs.push_back(rel);
        const int files = static_cast<int>(rng() % 6);
        for (int f = 0; f < files; ++f)
            t.file(rel + "/f" + std::to_string(rng() % 50) + ".txt",
                   std::string(rng() % 3000, 'x'));
        // A link to "/" makes a mistake plain: a scan that followed it would take in the whole
        // machine.
        if (rng() % 5 == 0) t.symlink(rel + "/ln" + std::to_string(i), "/");
    }
    // A lone 0xC0 byte is never valid UTF-8, so this file checks a name that cannot be converted
    // without loss.
    t.file(std::string("top\xc0.bin"), std::string(777, 'y'));
}

// Lets permission checks apply to a scan started while it lives, even when running as root:
// the effective DAC-override capabilities of this thread are dropped, and new threads inherit
// that. Restored on destruction.
class WithoutDacOverride {
public:
    WithoutDacOverride() {
        // Another user is taken to have no override to drop, so nothing is changed and the
        // destructor has nothing to restore.
        if (::geteuid() != 0) {
            _ok = true;
            return;
        }
        if (syscall(SYS_capget, &_hdr, _saved) != 0) return;
        // Version 3 of this interface passes 64 capability bits in two structures of 32. Both bits
        // cleared below lie in the first.
        __user_cap_data_struct reduced[2] = {_saved[0], _saved[1]};
        // Only the effective set shrinks. The permitted set keeps both capabilities, which is what
        // allows the destructor to raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        _ok = syscall(SYS_capset, &_hdr, reduced) == 0;
        _changed = _ok;
    }
    ~WithoutDacOverride() {
        if (_changed) syscall(SYS_capset, &_hdr, _saved);
    }
    bool ok() const { return _ok; }

private:
    // A pid of 0 means the calling thread, so the object must be destroyed on the thread that made
    // it.
    __user_cap_header_struct _hdr{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct _saved[2]{};
    bool _ok = false;
    bool _changed = false;
};

// Removes a chain top/child/child/... of any depth with short paths only: each level is first
// moved up next to `top`, so no path grows with the depth (recursive removal is quadratic).
void removeChain(const std::string& parent, const std::string& top, const std::string& child) {
    const int pfd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    std::string cur = top;
    // For deep/d/d, the first round moves deep/d to chain-0 and removes the now empty deep; the
    // second moves chain-0/d to chain-1 and removes chain-0. The rename fails once there is no
    // further child, and the last folder is then deleted with whatever files it holds.
    for (int i = 0;; ++i) {
        const std::string next = "chain-" + std::to_string(i);
        const std::string from = std::string(cur).append("/").append(child);
        if (::renameat(pfd, from.c_str(), pfd, next.c_str()) != 0) break;
        ::unlinkat(pfd, cur.c_str(), AT_REMOVEDIR);
        cur = next;
    }
    std::filesystem::remove_all(parent + "/" + cur);
    ::close(pfd);
}

std::string metaKeys(const RawDb& db) {
    // Ordered by rowid, the keys come in the order they were inserted. Each is followed by a
    // comma, the last one too.
    std::string out;
    for (const auto& k : db.column("SELECT key FROM meta ORDER BY rowid")) out += k + ",";
    return out;
}

}  // namespace

TEST(DiskScanner, IndexEqualsThePlainWalkAndKeepsItsInvariants) {
    TempTree t;
    TempTree dbs;
    buildMixedTree(t, 7, 120);
    const std::string db = dbs / "scan-mixed.db";
    const auto result = scanNow(t.path(), db);
    EXPECT_EQ(result.dbPath, db);
    EXPECT_EQ(result.root, t.path());
    EXPECT_FALSE(result.cancelled);

    RawDb raw(db);
    const auto ref = Reference::of(t.path());
    const auto rows = raw.nodes();
    // The sizes are asserted first, since the loop uses the same index on both lists.
    ASSERT_EQ(rows.size(), ref.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i], ref.rows[i]) << rows[i].path;

    // Folder totals are the sums over direct children; ids grow downwards; one root.
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM nodes p WHERE is_dir = 1 AND ("
                         " size_bytes != (SELECT COALESCE(SUM(size_bytes),0) FROM nodes c WHERE "
                         "c.parent_id = p.id) OR"
                         " file_count != (SELECT COALESCE(SUM(file_count),0) FROM nodes c WHERE "
                         "c.parent_id = p.id) OR"
                         " dir_count != (SELECT COALESCE(SUM(dir_count + 1),0) FROM nodes c WHERE "
                         "c.parent_id = p.id AND c.is_dir = 1))"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM nodes c JOIN nodes p ON c.parent_id = p.id "
                         "WHERE c.id <= p.id"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM nodes WHERE parent_id IS NULL"),
              std::vector<std::string>{"1"});

    // Meta rows in their order, the numbers of the walk.
    EXPECT_EQ(metaKeys(raw),
              "scopeRoot,apparentBytes,fileCount,dirCount,skipped,diskTotalBytes,diskUsedBytes,"
              "diskFreeBytes,allocatedBytes,");
    // The rows come in id order and the root has id 1, so the first row holds the totals that meta
    // must repeat.
    const auto& root = rows.front();
    EXPECT_EQ(
        raw.column("SELECT value FROM meta WHERE key IN ('scopeRoot','apparentBytes',"
                   "'fileCount','dirCount','skipped') ORDER BY rowid"),
        (std::vector<std::string>{t.path(), std::to_string(root.size), std::to_string(root.files),
                                  std::to_string(root.dirs), "0"}));
    deleteDbQuietly(db);
}

// Helper threads only read ahead of the walk: any number of them gives the plain walk's rows.
TEST(DiskScanner, RowsDoNotDependOnTheNumberOfWalkers) {
    TempTree t;
    TempTree dbs;
    buildMixedTree(t, 11, 400);
    const auto ref = Reference::of(t.path());
    for (const int walkers : {1, 2, 3, 8, 32}) {
        const std::string db = dbs / ("walkers-" + std::to_string(walkers) + ".db");
        std::atomic<bool> stop{false};
        // The walk is called directly with a writer of its own, because the number of walkers is
        // set through WalkOptions.
        auto writer = ScanDbWriter::create(db);
        detail::WalkOptions options;
        options.walkers = walkers;
        const auto totals = detail::walkTree(t.path(), *writer, stop, {}, options);
        // The last rows are still in an open transaction until this call, and the second
        // connection below would not see them.
        writer->finish();
        EXPECT_EQ(totals.skipped, ref.skipped) << walkers;
        RawDb raw(db);
        const auto rows = raw.nodes();
        ASSERT_EQ(rows.size(), ref.rows.size()) << walkers;
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i], ref.rows[i]) << walkers << " walkers: " << rows[i].path;
    }
}

TEST(DiskScanner, FileLayoutSchemaIndexesAndWalMode) {
    TempTree t;
    TempTree dbs;
    t.file("a/b.txt", "hello");
    const std::string db = dbs / "scan-layout.db";
    scanNow(t.path(), db);
    RawDb raw(db);
    // The statements are compared as text, down to the spaces, because SQLite keeps them as they
    // were written. A change to the schema has to be made here as well.
    EXPECT_EQ(raw.column("SELECT sql FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
              (std::vector<std::string>{
                  "CREATE TABLE nodes(\n  id            INTEGER PRIMARY KEY,\n  parent_id     "
                  "INTEGER,\n  name          TEXT NOT NULL,\n  path          TEXT NOT NULL,\n  "
                  "is_dir        INTEGER NOT NULL,\n  is_symlink    INTEGER NOT NULL,\n  "
                  "size_bytes    INTEGER NOT NULL,\n  file_count    INTEGER NOT NULL,\n  "
                  "dir_count     INTEGER NOT NULL,\n  last_modified INTEGER\n)",
                  "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT)",
                  "CREATE TABLE node_disk(id INTEGER PRIMARY KEY, disk_bytes INTEGER NOT NULL, "
                  "dev INTEGER, ino INTEGER, nlink INTEGER)"}));
    // The index SQLite makes by itself for the text key of meta has no SQL text and is filtered
    // out.
    EXPECT_EQ(
        raw.column("SELECT sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                   "ORDER BY rowid"),
        (std::vector<std::string>{"CREATE INDEX idx_children ON nodes(parent_id, size_bytes DESC)",
                                  "CREATE INDEX idx_path ON nodes(path)",
                                  "CREATE INDEX idx_dupes ON nodes(size_bytes) WHERE is_dir = 0",
                                  "CREATE INDEX idx_node_disk_links ON node_disk(dev, ino) WHERE "
                                  "ino IS NOT NULL"}));
    // WAL mode is stored in the database file, so a connection that did not set it still reports
    // it.
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    deleteDbQuietly(db);
}

TEST(DiskScanner, EmptyFolderFoldersOnlyAndLinksToFolders) {
    TempTree t;
    TempTree dbs;
    t.dir("empty");
    t.file("only-dirs/inner/x.bin", std::string(10, 'x'));
    t.file("big/payload", std::string(5000, 'x'));
    t.symlink("link-to-big", t / "big");

    const std::string db = dbs / "scan-kinds.db";
    scanNow(t.path(), db);
    auto store = ScanStore::open(db);
    const auto empty = store->nodeByPath(t / "empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isDir);
    EXPECT_EQ(empty->sizeBytes, 0);
    EXPECT_FALSE(empty->lastModified);

    const auto onlyDirs = store->nodeByPath(t / "only-dirs");
    ASSERT_TRUE(onlyDirs);
    EXPECT_EQ(onlyDirs->sizeBytes, 10);
    // x.bin lies one level deeper, in inner, so its size reaches this folder but its time does
    // not.
    EXPECT_FALSE(onlyDirs->lastModified);  // only direct files count

    const auto link = store->nodeByPath(t / "link-to-big");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isSymlink);
    EXPECT_FALSE(link->isDir);
    EXPECT_EQ(link->sizeBytes, 0);
    EXPECT_EQ(link->fileCount, 0);
    EXPECT_FALSE(store->nodeByPath(t / "link-to-big/payload"));
    // 10 + 5000 B: the payload is counted once, in big, and not again through the link.
    EXPECT_EQ(store->root()->sizeBytes, 5010);
    // The store lets go of the database before its files are deleted.
    store.reset();
    deleteDbQuietly(db);

    // A folder with nothing in it: one row, zero counts.
    const std::string db2 = dbs / "scan-empty.db";
    scanNow(t / "empty", db2);
    RawDb raw(db2);
    const auto rows = raw.nodes();
    ASSERT_EQ(rows.size(), 1u);
    // As the root of a scan the folder has id 1, no parent and no time, since there is no file to
    // take one from.
    EXPECT_EQ(rows[0], (DbRow{1, std::nullopt, "empty", t / "empty", 1, 0, 0, 0, 0, std::nullopt}));
    EXPECT_EQ(
        raw.column("SELECT value FROM meta WHERE key IN ('fileCount','dirCount') ORDER BY rowid"),
        (std::vector<std::string>{"0", "0"}));
    deleteDbQuietly(db2);
}

// A folder in memory when the machine has one: removing 10,000 nested folders from a disk
// mounted with "discard" takes minutes.
std::unique_ptr<QTemporaryDir> scratchDir() {
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) {
        auto d = std::make_unique<QTemporaryDir>("/dev/shm/vantorra-test-XXXXXX");
        // The folder exists but may not be writable; then the usual temporary place is used.
        if (d->isValid()) return d;
    }
    return std::make_unique<QTemporaryDir>();
}

TEST(DiskScanner, TenThousandLevelsDeep) {
    const auto scratch = scratchDir();
    const std::string base = scratch->path().toStdString();
    const std::string tree = base + "/tree";
    ASSERT_EQ(::mkdir(tree.c_str(), 0755), 0);
    {
        // Each folder is made and opened relative to its parent's descriptor, because the full
        // path soon grows longer than a system call accepts. Closing the parent at each step keeps
        // just one or two descriptors open.
        int cur = ::open(tree.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_EQ(::mkdirat(cur, "deep", 0755), 0);
        // Round 0 opens deep and makes the first d in it; the last round makes the 10,000th. The
        // tree then has deep, 10,000 folders named d and, after the loop, one file at the bottom.
        for (int i = 0; i < 10000; ++i) {
            const int next = ::openat(cur, i == 0 ? "deep" : "d", O_RDONLY | O_DIRECTORY);
            ::close(cur);
            cur = next;
            ASSERT_EQ(::mkdirat(cur, "d", 0755), 0);
        }
        const int next = ::openat(cur, "d", O_RDONLY | O_DIRECTORY);
        ::close(cur);
        const int f = ::openat(next, "bottom.txt", O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(::write(f, "abc", 3), 3);
        ::close(f);
        ::close(next);
    }
    const std::string db = base + "/deep.db";
    scanNow(tree, db);
    {
        RawDb raw(db);
        // Root, deep and the 10,000 d make 10,002 folders, and with the file there are 10,003
        // rows. The highest id equals the row count, so no id was left out.
        EXPECT_EQ(raw.column("SELECT COUNT(*) || ' ' || MAX(id) || ' ' || SUM(is_dir) FROM nodes"),
                  std::vector<std::string>{"10003 10003 10002"});
        std::string deepest = tree + "/deep";
        for (int i = 0; i < 10000; ++i) deepest += "/d";
        EXPECT_EQ(raw.column("SELECT size_bytes FROM nodes WHERE path = '" + deepest +
                             "/bottom.txt' AND id = 10003"),
                  std::vector<std::string>{"3"});
        // The root does not count itself, hence 10,001 folders. The 3 B have travelled up through
        // every level.
        EXPECT_EQ(raw.column("SELECT dir_count || ' ' || file_count || ' ' || size_bytes FROM "
                             "nodes WHERE id = 1"),
                  std::vector<std::string>{"10001 1 3"});
    }
    deleteDbQuietly(db);
    removeChain(tree, "deep", "d");
}

TEST(DiskScanner, LongPathsPipesSocketsAndATrailingSlash) {
    TempTree t;
    TempTree dbs;
    // A path longer than PATH_MAX through 40 levels of 200-byte names.
    {
        int cur = ::open(t.path().c_str(), O_RDONLY | O_DIRECTORY);
        const std::string name(200, 'n');
        // Forty names of 200 bytes, each with its "/", add 8040 bytes to the path.
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(::mkdirat(cur, name.c_str(), 0755), 0);
            const int next = ::openat(cur, name.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(cur);
            cur = next;
        }
        const int f = ::openat(cur, "far.bin", O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(::write(f, "12345", 5), 5);
        ::close(f);
        ::close(cur);
    }
    // FIFOs and sockets are not recorded and not skipped.
    ASSERT_EQ(::mkfifo((t / "pipe").c_str(), 0644), 0);
    // Binding a Unix socket creates an entry in the folder. Closing the descriptor later does not
    // remove it.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = t / "sock";
    // The path has to be strictly shorter than the field, which leaves room for the final zero
    // byte that strcpy writes.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    t.file("dev/x", "1");  // "dev" is left out only directly under "/"

    const std::string db = dbs / "scan-hard.db";
    scanNow(t.path() + "//", db);  // trailing "/"s
    ::close(sock);
    RawDb raw(db);
    const auto rows = raw.nodes();
    // The root's path is stored as given, slashes included, while its name and the paths of its
    // content are built without the extra ones.
    EXPECT_EQ(rows.front().path, t.path() + "//");
    EXPECT_EQ(rows.front().name, t.path().substr(t.path().rfind('/') + 1));
    // far.bin has 5 B and dev/x has 1 B. The folders are the 40 long ones and dev.
    EXPECT_EQ(rows.front().size, 6);
    EXPECT_EQ(rows.front().files, 2);
    EXPECT_EQ(rows.front().dirs, 41);
    // The root, the 40 long folders, dev and the two files. The pipe and the socket add no row.
    EXPECT_EQ(rows.size(), 1u + 40 + 1 + 2);
    // "dev" sorts before the names made of n, so it comes right after the root.
    EXPECT_EQ(rows[1].path, t.path() + "/dev");
    std::string far = t.path();
    for (int i = 0; i < 40; ++i) far += "/" + std::string(200, 'n');
    far += "/far.bin";
    ASSERT_GT(far.size(), size_t(PATH_MAX));
    EXPECT_EQ(raw.column("SELECT size_bytes FROM nodes WHERE path = '" + far + "'"),
              std::vector<std::string>{"5"});
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM nodes WHERE name IN ('pipe', 'sock')"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(raw.column("SELECT value FROM meta WHERE key = 'skipped'"),
              std::vector<std::string>{"0"});
    removeChain(t.path(), std::string(200, 'n'), std::string(200, 'n'));
}

TEST(DiskScanner, OddNamesAreStoredByteForByte) {
    TempTree t;
    TempTree dbs;
    const std::string names[] = {"new\nline.txt", "not-utf8-\xff\xfe.bin", "caf\xc3\xa9",
                                 "-rf",           "it's \"quoted\"",       "back\\slash"};
    for (const auto& n : names) t.file(n, "z");
    const std::string db = dbs / "scan-odd.db";
    scanNow(t.path(), db);
    auto store = ScanStore::open(db);
    for (const auto& n : names) {
        // The lookup goes by the raw bytes of the path, so it fails if a name was cleaned up or
        // converted on the way into the database.
        const auto node = store->nodeByPath(t.path() + "/" + n);
        ASSERT_TRUE(node) << n;
        EXPECT_EQ(node->name, n);
    }
    store.reset();
    deleteDbQuietly(db);
}

TEST(DiskScanner, UnreadableFolderAndVanishedFileAreSkipped) {
    TempTree t;
    TempTree dbs;
    t.file("locked/secret.txt", "s");
    t.file("open/victim.txt", "v");
    t.file("open/stays.txt", "ok");
    // With no permission bits left, the folder can be seen from its parent but not opened.
    ASSERT_EQ(::chmod((t / "locked").c_str(), 0), 0);

    // The file disappears after its folder was listed and before its status is read.
    static std::atomic<int> removed{0};
    // The counter is static so that the hook can use it without a capture, and its value would
    // outlast a repeated run of the test.
    removed = 0;
    // The hook runs for the listed folders, possibly on a scan thread, hence the atomic. Only
    // open/ has a victim.txt, so the unlink succeeds exactly once.
    detail::afterListingHook = [](int dirFd) {
        if (::unlinkat(dirFd, "victim.txt", 0) == 0) ++removed;
    };
    const std::string db = dbs / "scan-denied.db";
    std::optional<ScanResult> result;
    std::shared_ptr<ScanHandle> handle;
    {
        // The capabilities are needed back as soon as the scan has started, so the object lives
        // only in this block.
        WithoutDacOverride noOverride;
        if (!noOverride.ok()) {
            // The hook is global and the folder is locked, so both are put right before the test
            // leaves early.
            detail::afterListingHook = nullptr;
            ::chmod((t / "locked").c_str(), 0755);
            GTEST_SKIP() << "cannot drop the DAC override capabilities";
        }
        handle = DiskScanner::start(t.path(), db);  // its threads inherit the dropped caps
    }
    result = vantorra::test::waitForTask(handle->result());
    // Cleared only after the scan has ended, since its threads may call the hook until then. Left
    // in place, it would also act on the scans of later tests.
    detail::afterListingHook = nullptr;
    ::chmod((t / "locked").c_str(), 0755);
    EXPECT_EQ(removed.load(), 1);

    auto store = ScanStore::open(db);
    const auto locked = store->nodeByPath(t / "locked");
    ASSERT_TRUE(locked);
    EXPECT_TRUE(locked->isDir);
    EXPECT_EQ(locked->sizeBytes, 0);
    EXPECT_EQ(locked->fileCount, 0);
    EXPECT_FALSE(locked->lastModified);
    EXPECT_FALSE(store->nodeByPath(t / "locked/secret.txt"));
    EXPECT_FALSE(store->nodeByPath(t / "open/victim.txt"));
    EXPECT_TRUE(store->nodeByPath(t / "open/stays.txt"));
    // One for the folder that could not be opened and one for the file that vanished. secret.txt
    // was never seen, so it is not counted.
    EXPECT_EQ(store->metaInt("skipped"), 2);
    EXPECT_EQ(store->metaInt("fileCount"), 1);
    EXPECT_EQ(store->root()->fileCount, 1);
    store.reset();
    deleteDbQuietly(db);
}

TEST(DiskScanner, ProgressEveryFifteenHundredFiles) {
    for (const int count : {1499, 1500, 3001}) {
        TempTree t;
        TempTree dbs;
        for (int i = 0; i < count; ++i) t.file("f/" + std::to_string(i), "x");
        auto handle = DiskScanner::start(t.path(), dbs / "scan.db");
        std::vector<ScanProgress> seen;
        QObject::connect(handle.get(), &ScanHandle::progress,
                         [&](const ScanProgress& p) { seen.push_back(p); });
        vantorra::test::waitForTask(handle->result());
        // Integer division gives the full steps: 1499 files give no report, 1500 give one and 3001
        // give two. The end of a scan adds no report of its own.
        ASSERT_EQ(seen.size(), size_t(count / 1500)) << count;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].files, std::int64_t(1500 * (i + 1)));
            // Each file holds one byte, so bytes and files must agree.
            EXPECT_EQ(seen[i].bytes, seen[i].files);
            // The walk is still inside f/, which is not counted before it is done.
            EXPECT_EQ(seen[i].dirs, 0);
            // rfind with start 0 can match only at the beginning, so this is a test for the
            // prefix.
            EXPECT_EQ(seen[i].currentPath.rfind(t / "f/", 0), 0u);
        }
    }
}

TEST(ScanDbWriter, RowsGoInTransactionsOfTenThousand) {
    TempTree dbs;
    const std::string db = dbs / "w.db";
    auto w = ScanDbWriter::create(db);
    // The 24,999 rows here and the root make 25,000. Commits fall at 10,000 and 20,000, so 5000
    // rows are pending until finish() writes them as the third transaction.
    for (int i = 2; i <= 25000; ++i)
        w->insertNode(i, 1, "n", "/r/n" + std::to_string(i), false, false, 1, 1, 0, 1000);
    // The root comes last although it has the lowest id: a folder's totals are known only after
    // its content.
    w->insertNode(1, std::nullopt, "r", "/r", true, false, 24999, 24999, 0, std::nullopt);
    EXPECT_EQ(w->commits(), 2);
    EXPECT_EQ(w->pendingRows(), 5000);
    w->setMeta("scopeRoot", "/r");
    w->finish();
    EXPECT_EQ(w->commits(), 3);
    RawDb raw(db);
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM nodes"), std::vector<std::string>{"25000"});
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
}

TEST(ScanDbWriter, AbortLeavesNoRowsAndAnExistingFileIsReplaced) {
    TempTree dbs;
    const std::string db = dbs / "w.db";
    { std::ofstream(db) << "not a database"; }
    auto w = ScanDbWriter::create(db);  // the stale file is deleted first
    w->insertNode(1, std::nullopt, "r", "/r", true, false, 0, 0, 0, std::nullopt);
    w->abort();
    w->abort();  // harmless twice
    RawDb raw(db);
    // The query itself succeeds, so the table is still there after the abort and only the rows are
    // gone.
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM nodes"), std::vector<std::string>{"0"});
}

// Scans started in the same millisecond, by this process or another, each get a file of their
// own: a name is claimed by creating it, and taken names are skipped.
TEST(DiskScanner, EveryNewDatabasePathIsFreshEvenWithinOneMillisecond) {
    TempTree tmp;
    ScopedEnv env("TMPDIR", tmp.path());
    const std::string dir = tmp / "vantorra";
    std::filesystem::create_directories(dir);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::set<std::string> taken;
    // Takes the names of the next 300 ms, so that a path built from the clock alone would hit an
    // existing file.
    for (qint64 ms = now; ms < now + 300; ++ms) {
        taken.insert(tmp.file("vantorra/scan-" + std::to_string(ms) + ".db", "another scan"));
    }
    std::set<std::string> given;
    for (int i = 0; i < 20; ++i) {
        const std::string path = newScanDbPath();
        EXPECT_EQ(taken.count(path), 0u) << path;
        // insert reports false for a path handed out before. Twenty calls in a row can easily fall
        // into the same millisecond.
        EXPECT_TRUE(given.insert(path).second) << path;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;  // claimed, empty
        EXPECT_EQ(st.st_size, 0);
    }
    // The files of the other scans must be neither emptied nor replaced while a free name is
    // sought.
    for (const auto& path : taken) EXPECT_EQ(readAll(path), "another scan");

    // A claimed name is where the scan then writes.
    auto w = ScanDbWriter::create(*given.begin());
    w->insertNode(1, std::nullopt, "r", "/r", true, false, 0, 0, 0, std::nullopt);
    w->finish();
    RawDb raw(*given.begin());
    EXPECT_EQ(raw.column("SELECT COUNT(*) FROM nodes"), std::vector<std::string>{"1"});
}

TEST(DiskScanner, FailuresAreReportedWithTheirTextsAndLeaveNoFile) {
    TempTree t;
    TempTree dbs;
    const std::string missing = t / "nope";
    const std::string db = dbs / "scan.db";
    try {
        scanNow(missing, db);
        FAIL() << "no error";
    } catch (const FileSystemException& e) {
        // message() is the bare text, while what() puts the type before it and the path after it.
        EXPECT_EQ(e.message(), "Root does not exist: " + missing);
        EXPECT_EQ(std::string(e.what()), "FileSystemException: Root does not exist: " + missing +
                                             ", path = '" + missing + "'");
    }
    // A root that does not exist may not leave a database behind.
    EXPECT_FALSE(exists(db));

    // A file is not a folder.
    const std::string file = t.file("plain.txt", "x");
    EXPECT_THROW(scanNow(file, db), FileSystemException);

    try {
        scanNow(t.path(), dbs / "no-such-dir/scan.db");
        FAIL() << "no error";
    } catch (const FileSystemException& e) {
        // Only the beginning is compared; the rest gives the cause and is left open here.
        EXPECT_EQ(e.message().rfind("Could not open scan database: ", 0), 0u) << e.message();
    }
}

TEST(DiskScanner, CancelDeletesThePartialFileAndIsIdempotent) {
    TempTree t;
    TempTree dbs;
    // 3000 files are enough for two progress reports, so their absence below means something.
    for (int i = 0; i < 3000; ++i) t.file("d" + std::to_string(i % 30) + "/" + std::to_string(i));
    const std::string db = dbs / "scan.db";
    auto handle = DiskScanner::start(t.path(), db);
    int progress = 0;
    QObject::connect(handle.get(), &ScanHandle::progress, [&](const ScanProgress&) { ++progress; });
    handle->cancel();
    // Checked with no event loop run in between: by the time cancel() returns, the worker must be
    // gone.
    EXPECT_TRUE(handle->finished());
    EXPECT_FALSE(handle->hasWorker());
    handle->cancel();
    // A cancelled scan still delivers a result and no error. Its path and root are empty, since
    // there is no database to open.
    const auto r = vantorra::test::waitForTask(handle->result());
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.dbPath, "");
    EXPECT_EQ(r.root, "");
    // Gives any report still queued from the worker the chance to arrive before the count is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(progress, 0);  // nothing after a cancel
    // SQLite in WAL mode keeps two more files beside the database, and these have to go as well.
    for (const char* s : {"", "-wal", "-shm"}) EXPECT_FALSE(exists(db + s)) << s;
}

TEST(DiskScanner, LateCancelKeepsTheFinishedDatabase) {
    TempTree t;
    TempTree dbs;
    t.file("a.txt", "a");
    const std::string db = dbs / "scan.db";
    auto handle = DiskScanner::start(t.path(), db);
    const auto r = vantorra::test::waitForTask(handle->result());
    EXPECT_FALSE(r.cancelled);
    // The scan is already over, so this may neither delete the file nor turn the result into a
    // cancelled one.
    handle->cancel();
    EXPECT_TRUE(exists(db));
    // The result can be awaited a second time and still names the same database.
    const auto again = vantorra::test::waitForTask(handle->result());
    EXPECT_EQ(again.dbPath, db);
    auto store = ScanStore::open(db);
    EXPECT_EQ(store->metaInt("fileCount"), 1);
}
