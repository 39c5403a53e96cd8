/*
 * Runs the scan command as a separate process on throwaway trees and checks its JSON, its exit
 * codes and the database it leaves. Wherever totals are compared, the database lies outside the
 * scanned tree, so that it cannot add to its own counts. The tests share no state and can run in
 * any order. Two of them need something from the machine, the right to mount a tmpfs or the
 * prlimit program, and skip themselves without it.
 */
#include "services/quarantine_files.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>

using vantorra::test::RawDb;
using vantorra::test::runProcess;
using vantorra::test::TempTree;

TEST(CliScan, PrintsOneJsonObjectFromTheMetaTable) {
    TempTree t;
    TempTree dbs;
    t.file("a/one", "12345");
    t.file("two", "67");
    const std::string db = dbs / "out.db";
    const auto r = runProcess(VANTORRA_CLI_PATH, {"scan", QString::fromStdString(t.path()), "--db",
                                                  QString::fromStdString(db)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // no progress line when stderr is not a terminal
    const auto j = nlohmann::ordered_json::parse(r.out);
    // Collected in printed order, which ordered_json preserves, so a key that moves fails the test
    // just as a missing one does.
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"dbPath", "root", "files", "dirs", "bytes", "diskBytes",
                                        "skipped", "otherFileSystems", "excluded", "seconds"}));
    EXPECT_EQ(j["otherFileSystems"], nlohmann::ordered_json::array());
    EXPECT_EQ(j["excluded"], nlohmann::ordered_json::array());
    EXPECT_EQ(j["dbPath"], db);
    EXPECT_EQ(j["root"], t.path());
    // The root is not counted among the dirs, so a is the only one; the bytes are 5 + 2.
    EXPECT_EQ(j["files"], 2);
    EXPECT_EQ(j["dirs"], 1);
    EXPECT_EQ(j["bytes"], 7);
    EXPECT_EQ(j["skipped"], 0);
    EXPECT_TRUE(j["seconds"].is_number());
    EXPECT_TRUE(std::filesystem::exists(db));
}

// The two totals measure different things. bytes adds up file lengths, so the hard-linked file
// counts twice and the sparse image counts with its full 4 GiB. diskBytes has to equal what du
// reports, where a file with two names counts once and holes take no space.
TEST(CliScan, PrintsTheAllocatedTotalAsDuDoes) {
    TempTree t;
    TempTree dbs;
    t.file("a/one", std::string(70000, 'x'));
    ASSERT_EQ(::link((t / "a/one").c_str(), (t / "one-again").c_str()), 0);
    ASSERT_EQ(::truncate(t.file("vm.img").c_str(), off_t{1} << 32), 0);  // 4 GiB of holes
    const auto r = runProcess(VANTORRA_CLI_PATH, {"scan", QString::fromStdString(t.path()), "--db",
                                                  QString::fromStdString(dbs / "out.db")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::ordered_json::parse(r.out);
    EXPECT_EQ(j["bytes"], 70000 + 70000 + (std::int64_t{1} << 32));
    // With a block size of 1 du prints plain bytes, and stoll stops reading at the tab before the
    // path.
    const auto du = runProcess("du", {"-s", "--block-size=1", QString::fromStdString(t.path())});
    ASSERT_EQ(du.exitCode, 0) << du.err;
    EXPECT_EQ(j["diskBytes"], std::stoll(du.out));
}

TEST(CliScan, DefaultsToTheApplicationsTemporaryFolder) {
    TempTree t;
    TempTree tmp;
    t.file("x", "x");
    const auto r = runProcess(VANTORRA_CLI_PATH, {"scan", QString::fromStdString(t.path())},
                              {"TMPDIR=" + QString::fromStdString(tmp.path())});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    const std::string db = j["dbPath"];
    // rfind from position 0 can match only at the start, so this is a starts-with test; the rest
    // of the file name is left open.
    EXPECT_EQ(db.rfind(tmp.path() + "/vantorra/scan-", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(db));
}

// A scan that cannot run exits with 1, prints nothing on stdout and leaves no database behind. A
// wrong command line exits with 2 and shows the usage line.
TEST(CliScan, FailuresAndBadUsage) {
    TempTree t;
    const auto missing = runProcess(
        VANTORRA_CLI_PATH,
        {"scan", QString::fromStdString(t / "gone"), "--db", QString::fromStdString(t / "x.db")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("Root does not exist: " + (t / "gone")), std::string::npos);
    EXPECT_EQ(missing.out, "");
    EXPECT_FALSE(std::filesystem::exists(t / "x.db"));

    // In turn: no root, two roots, --db without a value, an unknown option, --exclude without a
    // value and --exclude with an empty one.
    for (const QStringList& args :
         {QStringList{"scan"}, QStringList{"scan", "a", "b"}, QStringList{"scan", "a", "--db"},
          QStringList{"scan", "--x", "a"}, QStringList{"scan", "a", "--exclude"},
          QStringList{"scan", "a", "--exclude", ""}}) {
        const auto r = runProcess(VANTORRA_CLI_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("scan ROOT [--db PATH] [--cross-file-systems] [--exclude PATH]..."),
                  std::string::npos);
    }
}

TEST(CliScan, StaysOnTheRootsFileSystemAndLeavesOutExcludedFolders) {
    TempTree t;
    TempTree dbs;
    t.file("a/one", "12345");
    t.file("a/skip/inner", "1234567");
    t.file("b/inner", "12");
    // The mount has to be in place before mnt/big is written, or the file would land on the tree's
    // own file system. Being declared after t, it is also destroyed before the tree is.
    const vantorra::test::TmpfsMount mount(t.dir("mnt"));
    if (!mount.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << mount.error();
    t.file("mnt/big", std::string(1000, 'x'));
    struct Case {
        QStringList flags;
        int bytes;
        std::vector<std::string> other, excluded;
    };
    // The files outside the mount hold 5 + 7 + 2 = 14 bytes, the one inside 1000. Without a/skip
    // and b only the 5 of a/one remain. In the last case mnt is listed as excluded and not as
    // another file system: an exclusion holds even when crossing is allowed.
    const std::vector<Case> cases = {
        {{}, 14, {t / "mnt"}, {}},
        {{"--cross-file-systems"}, 1014, {}, {}},
        {{"--exclude", QString::fromStdString(t / "a/skip"), "--exclude",
          QString::fromStdString(t / "b")},
         5,
         {t / "mnt"},
         {t / "a/skip", t / "b"}},
        {{"--cross-file-systems", "--exclude", QString::fromStdString(t / "mnt")},
         14,
         {},
         {t / "mnt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags.join(' ').toStdString());
        // Gives each case its own database, numbered by its place in the vector. The subtraction
        // works only while c is a reference into cases; with a copy it would be meaningless.
        const std::string db = dbs / ("scan-" + std::to_string(&c - &cases[0]) + ".db");
        const auto r =
            runProcess(VANTORRA_CLI_PATH, QStringList{"scan", QString::fromStdString(t.path()),
                                                      "--db", QString::fromStdString(db)}
                                              << c.flags);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["bytes"], c.bytes);
        EXPECT_EQ(j["otherFileSystems"].get<std::vector<std::string>>(), c.other);
        EXPECT_EQ(j["excluded"].get<std::vector<std::string>>(), c.excluded);
    }
}

// A chain of folders `levels` deep where every level also holds a sibling folder with one file:
// the walk goes down the chain while each level's sibling still waits to be read.
TEST(CliScan, EveryEntryIsIndexedWhateverTheOpenFileLimit) {
    if (!QFileInfo::exists(QStringLiteral("/usr/bin/prlimit")))
        GTEST_SKIP() << "prlimit (util-linux) is needed to run the scan under a low file limit";
    struct Case {
        int limit;
        int levels;
    };
    // Both depths lie above their limit, 300 levels against 256 descriptors and 1100 against 1024,
    // so a walk that kept one folder open per level would run out.
    for (const Case c : {Case{256, 300}, Case{1024, 1100}}) {
        SCOPED_TRACE("limit " + std::to_string(c.limit) + ", " + std::to_string(c.levels) +
                     " levels");
        // In memory when /dev/shm is there: thousands of folders are made and removed.
        QTemporaryDir scratch(QFileInfo(QStringLiteral("/dev/shm")).isDir()
                                  ? QStringLiteral("/dev/shm/vantorra-test-XXXXXX")
                                  : QDir::tempPath() + QStringLiteral("/vantorra-test-XXXXXX"));
        ASSERT_TRUE(scratch.isValid());
        const std::string base = scratch.path().toStdString();
        const std::string root = base + "/tree";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        // Built through descriptors: a path per level would cost the square of the depth.
        int level = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(level, 0);
        // Each round adds s with its file f, and d, into which the next round descends: one file
        // and two folders a level.
        for (int i = 0; i < c.levels; ++i) {
            ASSERT_EQ(::mkdirat(level, "s", 0755), 0);
            ASSERT_EQ(::mkdirat(level, "d", 0755), 0);
            const int file = ::openat(level, "s/f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_GE(file, 0);
            const std::string text = std::to_string(i);
            ASSERT_EQ(::write(file, text.data(), text.size()), ssize_t(text.size()));
            ::close(file);
            // d is opened relative to its parent, so the parent can be closed only afterwards. The
            // test itself thus holds at most two levels open, however deep the tree gets.
            const int next = ::openat(level, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(level);
            level = next;
            ASSERT_GE(level, 0);
        }
        ::close(level);
        const std::string limited = base + "/limited.db";
        const std::string plain = base + "/plain.db";
        // Soft and hard limit are set to the same value, because a process may raise its soft
        // limit up to the hard one.
        const auto r =
            runProcess("/usr/bin/prlimit",
                       {"--nofile=" + QString::number(c.limit) + ":" + QString::number(c.limit),
                        VANTORRA_CLI_PATH, "scan", QString::fromStdString(root), "--db",
                        QString::fromStdString(limited)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto j = nlohmann::json::parse(r.out);
        EXPECT_EQ(j["files"], c.levels);
        EXPECT_EQ(j["dirs"], 2 * c.levels);
        EXPECT_EQ(j["skipped"], 0);
        // The same rows and ids as a walk without any limit.
        vantorra::test::scanNow(root, plain);
        const auto limitedRows = RawDb(limited).nodes();
        // Three rows a level and one for the root: 3 * 300 + 1 = 901 in the first case.
        EXPECT_EQ(limitedRows.size(), size_t(3 * c.levels + 1));
        EXPECT_TRUE(limitedRows == RawDb(plain).nodes());
        // Through descriptors too: removing by path would cost the square of the depth.
        vantorra::quarantine_files::removeTree(root);
        // A failed EXPECT does not leave the loop by itself; this keeps the larger tree from being
        // built after one.
        if (HasFailure()) return;
    }
}
