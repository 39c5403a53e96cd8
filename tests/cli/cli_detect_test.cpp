/*
 * Runs the tool's detect command on databases scanned from temporary trees and compares its JSON
 * with figures taken from the file system, the stored rows and a second dump of the same document.
 * The trees are laid out so that hard links, sparse files, duplicates and awkward names each have
 * a known result. Trees must be complete, with links made and times set, before scanNow, since
 * detect is given the database that scan produced.
 */
#include "services/scan/scan_store.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <filesystem>
#include <map>
#include <set>

using vantorra::test::runProcess;
using vantorra::test::TempTree;

namespace {

void age(const std::string& path, std::int64_t days) {
    timespec ts[2];
    // Access and modification time are both moved back by whole days of 86400 seconds.
    ts[0].tv_sec = ts[1].tv_sec = QDateTime::currentSecsSinceEpoch() - days * 86400;
    ts[0].tv_nsec = ts[1].tv_nsec = 123456789;  // milliseconds in the text too
    ::utimensat(AT_FDCWD, path.c_str(), ts, 0);
}

std::int64_t allocated(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // st_blocks counts units of 512 bytes whatever the file system's block size. Measuring here,
    // instead of writing down a number, lets the expectations hold on file systems that allocate
    // differently; lstat measures a link itself and not its target.
    return static_cast<std::int64_t>(st.st_blocks) * 512;
}

}  // namespace

TEST(CliDetect, DiskBytesLeaveOutHardLinkedFilesWhoseOtherLinksStay) {
    TempTree t;
    const auto home = t.dir("home");
    const std::string cache = home + "/.cache/someapp";
    t.file("home/.cache/someapp/blob", std::string(50000, 'b'));
    t.file("home/.cache/someapp/shared", std::string(300000, 's'));
    // The second name lies outside the cache folder, so deleting the folder would not free these
    // blocks. The next pair differs: both names lie inside one folder, and its blocks do go with
    // it.
    ASSERT_EQ(::link((cache + "/shared").c_str(), (home + "/kept.bin").c_str()), 0);
    t.file("home/.cache/other/a", std::string(20000, 'a'));
    ASSERT_EQ(::link((home + "/.cache/other/a").c_str(), (home + "/.cache/other/b").c_str()), 0);
    // The file is created empty and then stretched to 1 GiB without writing data, which gives a
    // large apparent size with next to nothing allocated.
    ASSERT_EQ(::truncate(t.file("home/.cache/sparse/vm.img").c_str(), off_t{1} << 30), 0);
    // Rules that read the whole table: a temporary file and an artifact folder, each holding a
    // file whose other link stays.
    t.file("home/dl/part.tmp", std::string(70000, 't'));
    ASSERT_EQ(::link((home + "/dl/part.tmp").c_str(), (home + "/dl/saved.bin").c_str()), 0);
    t.file("home/app/package.json", "{}");
    t.file("home/app/node_modules/own.js", std::string(40000, 'o'));
    t.file("home/app/node_modules/linked.js", std::string(90000, 'l'));
    ASSERT_EQ(::link((home + "/app/node_modules/linked.js").c_str(), (home + "/lib.js").c_str()),
              0);
    const std::string db = t / "scan.db";
    vantorra::test::scanNow(home, db);
    auto r = runProcess(VANTORRA_CLI_PATH, {"detect", QString::fromStdString(db)},
                        {"HOME=" + QString::fromStdString(home)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, nlohmann::json> byPath;
    const auto j = nlohmann::json::parse(r.out);
    // Indexing by path makes the checks independent of the order of the findings. Each path is
    // asserted to be present before it is read, because operator[] would otherwise insert a null
    // entry.
    for (const auto& f : j["findings"]) byPath[f["path"].get<std::string>()] = f;
    ASSERT_EQ(byPath.count(cache), 1u) << r.out;
    // shared's blocks stay with kept.bin.
    EXPECT_EQ(byPath[cache]["sizeBytes"], 350000);
    EXPECT_EQ(byPath[cache]["diskBytes"], allocated(cache) + allocated(cache + "/blob"));
    // Both links inside: the file once.
    const std::string other = home + "/.cache/other";
    ASSERT_EQ(byPath.count(other), 1u) << r.out;
    EXPECT_EQ(byPath[other]["diskBytes"], allocated(other) + allocated(other + "/a"));
    const std::string sparse = home + "/.cache/sparse";
    ASSERT_EQ(byPath.count(sparse), 1u) << r.out;
    EXPECT_EQ(byPath[sparse]["sizeBytes"], std::int64_t{1} << 30);
    // The folder's own blocks are the whole expectation, as the stretched file adds none.
    EXPECT_EQ(byPath[sparse]["diskBytes"], allocated(sparse));
    const std::string part = home + "/dl/part.tmp";
    ASSERT_EQ(byPath.count(part), 1u) << r.out;
    EXPECT_EQ(byPath[part]["sizeBytes"], 70000);
    // All 70000 bytes stay on disk through saved.bin, so removing the temporary file would free
    // nothing.
    EXPECT_EQ(byPath[part]["diskBytes"], 0);
    const std::string modules = home + "/app/node_modules";
    ASSERT_EQ(byPath.count(modules), 1u) << r.out;
    // The folder and own.js count; linked.js is left out because lib.js, outside the folder, keeps
    // its blocks.
    EXPECT_EQ(byPath[modules]["diskBytes"], allocated(modules) + allocated(modules + "/own.js"));
}

TEST(CliDetect, PrintsFindingsTruncationAndBriefingAsTheAppWould) {
    TempTree t;
    const auto home = t.dir("home");
    t.file("home/.cache/someapp/blob", std::string(5000, 'x'));
    t.file("home/projects/py/__pycache__/m.pyc", "x");
    t.file("home/projects/py/.venv/lib.py", "x");
    // Two files of 2 MiB with equal content form the duplicate pair. The backdated b.bin is the
    // one reported, and a.bin appears as its keptCopy.
    const std::string big(std::size_t{2} * 1048576, 'd');
    t.file("home/a.bin", big);
    age(t.file("home/b.bin", big), 30);
    const std::string db = t / "scan.db";
    vantorra::test::scanNow(home, db);
    const QStringList env{"HOME=" + QString::fromStdString(home)};

    auto r = runProcess(VANTORRA_CLI_PATH, {"detect", QString::fromStdString(db)}, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");  // progress only on a terminal
    auto j = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"findings", "duplicatesTruncated", "briefing"}));
    EXPECT_EQ(j["duplicatesTruncated"], false);
    EXPECT_TRUE(j["briefing"]["headline"].is_string());
    EXPECT_TRUE(j["briefing"]["body"].is_string());
    // The three are the cache folder, the duplicate and __pycache__; .venv is absent until
    // --include-venv asks for it. They are not sorted by size, as the 5000-byte cache comes before
    // the 2 MiB copy.
    ASSERT_EQ(j["findings"].size(), 3u);
    const auto& cache = j["findings"][0];
    keys.clear();
    for (const auto& [k, v] : cache.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "category", "path", "name", "sizeBytes",
                                              "diskBytes", "fileCount", "tier", "description",
                                              "lastModified", "containsRecentFiles", "extra"}));
    EXPECT_EQ(cache["category"], "appCache");
    EXPECT_EQ(cache["tier"], "low");
    EXPECT_EQ(cache["path"], home + "/.cache/someapp");
    EXPECT_EQ(cache["name"], "someapp");
    EXPECT_EQ(cache["sizeBytes"], 5000);
    // blob was written a moment ago, so the folder counts as recently used.
    EXPECT_EQ(cache["containsRecentFiles"], true);
    EXPECT_EQ(cache["extra"], nlohmann::ordered_json::object());
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromStdString(cache["lastModified"]), Qt::ISODateWithMs)
            .isValid());
    const auto& dup = j["findings"][1];
    EXPECT_EQ(dup["category"], "duplicate");
    EXPECT_EQ(dup["tier"], "review");
    EXPECT_EQ(dup["path"], home + "/b.bin");
    EXPECT_EQ(dup["extra"]["keptCopy"], home + "/a.bin");
    // The time as the application writes it (Qt's ISO form of the stored local time).
    const auto stored = vantorra::ScanStore::open(db)->selectNodes(
        "SELECT * FROM nodes WHERE path = ?", {home + "/b.bin"});
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_TRUE(stored[0].lastModified);
    EXPECT_EQ(dup["lastModified"],
              stored[0].lastModified->toString(Qt::ISODateWithMs).toStdString());
    // age() set 123456789 nanoseconds, of which the text keeps the 123 milliseconds.
    EXPECT_TRUE(dup["lastModified"].get<std::string>().ends_with(".123"));
    EXPECT_EQ(j["findings"][2]["category"], "devArtifact");

    // Options: no duplicate search, virtual environments included.
    r = runProcess(VANTORRA_CLI_PATH,
                   {"detect", QString::fromStdString(db), "--no-duplicates", "--include-venv"},
                   env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    j = nlohmann::ordered_json::parse(r.out);
    std::set<std::string> names;
    for (const auto& f : j["findings"]) names.insert(f["name"].get<std::string>());
    // Both options show in one set: b.bin has gone with the duplicate search and .venv has joined.
    EXPECT_EQ(names, (std::set<std::string>{"someapp", "__pycache__", ".venv"}));
}

TEST(CliDetect, PrintsTheTextOfTheWholeDocumentIndentedByTwo) {
    // The findings are written one by one; the text is that of the parsed document dumped
    // with 2-space indentation, escapes included, with and without findings.
    TempTree t;
    const auto home = t.dir("home");
    // The names hold characters that JSON must escape, such as quotes, backslashes and control
    // characters, next to some it may print as they are, such as DEL and non-ASCII letters.
    for (const char* name : {"quote\"d.tmp", "back\\slash.tmp", "tab\there.tmp", "line\nbreak.tmp",
                             "ctl\x01\x1f\x7f.tmp", "caf\xc3\xa9 \xe2\x9c\x93.tmp", "cr\r\b\f.tmp"})
        t.file(std::string("home/") + name, "x");
    const std::string big(std::size_t{2} * 1048576, 'd');
    t.file("home/a \"1\".bin", big);
    age(t.file("home/b.bin", big), 30);
    const auto empty = t.dir("empty");
    for (const auto& root : {home, empty}) {
        // The database lies beside the scanned folder, not in it, so it cannot turn up among the
        // scanned entries.
        const std::string db = root + ".db";
        vantorra::test::scanNow(root, db);
        const auto r = runProcess(VANTORRA_CLI_PATH, {"detect", QString::fromStdString(db)},
                                  {"HOME=" + QString::fromStdString(root)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto j = nlohmann::ordered_json::parse(r.out);
        // Seven .tmp files and one duplicate make 8; the empty folder covers the text of a list
        // without findings.
        EXPECT_EQ(j["findings"].size(), root == home ? 8u : 0u);
        // ordered_json keeps the key order, so dumping the parsed text again must give the same
        // bytes, plus the closing newline.
        EXPECT_EQ(r.out, j.dump(2) + "\n") << root;
    }
}

TEST(CliDetect, UsageAndFailures) {
    TempTree t;
    // No database, an unknown option and a second database are each usage errors. The files named
    // here are not created, so the arguments are judged before any is opened; a well-formed call
    // on a missing file gives 1 instead, as checked below.
    for (const QStringList& args : {QStringList{"detect"}, QStringList{"detect", "a.db", "--bogus"},
                                    QStringList{"detect", "a.db", "b.db"}}) {
        const auto r = runProcess(VANTORRA_CLI_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("usage:"), std::string::npos);
    }
    const auto missing =
        runProcess(VANTORRA_CLI_PATH, {"detect", QString::fromStdString(t / "no.db")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(missing.err.empty());
    // SQLite creates a missing database by default, so a failed detect must also be shown to leave
    // no empty file behind.
    EXPECT_FALSE(std::filesystem::exists(t / "no.db"));
}
