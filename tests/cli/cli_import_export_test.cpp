#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <filesystem>
#include <map>

using vantorra::test::DbRow;
using vantorra::test::RawDb;
using vantorra::test::runProcess;
using vantorra::test::scanNow;
using vantorra::test::TempTree;

namespace {

const std::string kBadName = "bad\xff\xfename";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// What two indexes of one tree must share, whatever order the entries came in.
std::map<std::string, DbRow> byPath(std::vector<DbRow> rows) {
    std::map<std::string, DbRow> out;
    for (auto& r : rows) {
        r.id = 0;
        r.parentId.reset();
        r.mtime.reset();
        out[r.path] = std::move(r);
    }
    return out;
}

// gdu writes names that are not UTF-8 with U+FFFD in place of each bad byte.
std::map<std::string, DbRow> asGduWritesThem(const std::map<std::string, DbRow>& rows) {
    std::map<std::string, DbRow> out;
    const auto replace = [](std::string& s) {
        const auto at = s.find(kBadName);
        if (at != std::string::npos) s.replace(at, kBadName.size(), "bad\uFFFD\uFFFDname");
    };
    for (const auto& entry : rows) {
        DbRow r = entry.second;
        replace(r.path);
        replace(r.name);
        out[r.path] = std::move(r);
    }
    return out;
}

// Allocated bytes by path; `filesOnly` leaves out folders and links.
std::map<std::string, std::int64_t> diskByPath(const std::string& db, bool filesOnly = false) {
    std::map<std::string, std::int64_t> out;
    const RawDb raw(db);
    for (const auto& line : raw.column(
             std::string("SELECT n.path || char(9) || d.disk_bytes FROM nodes n JOIN node_disk d "
                         "ON d.id = n.id") +
             (filesOnly ? " WHERE n.is_dir = 0 AND n.is_symlink = 0" : ""))) {
        const auto tab = line.rfind('\t');
        out[line.substr(0, tab)] = std::stoll(line.substr(tab + 1));
    }
    return out;
}

bool have(const char* tool) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
}

// A tree with the kinds of entries the other tools treat each in their own way.
class PeerFormat : public ::testing::Test {
protected:
    void SetUp() override {
        t.file("a/f1", "hello\n");
        t.dir("a/b");
        ASSERT_EQ(::link((t / "a/f1").c_str(), (t / "a/b/hl").c_str()), 0);
        t.file(kBadName, std::string(5000, 'x'));
        t.dir("empty");
        t.symlink("link", "a/f1");
        std::string deep = "deep";
        for (int i = 0; i < 300; ++i) deep += "/d";
        t.file(deep + "/leaf", "12345678");
        t.file("q\"uo\\te\n", "ab");
        scanNow(t.path(), dbs / "scan.db");
        scanned = byPath(RawDb(dbs / "scan.db").nodes());
    }

    nlohmann::json import(const std::string& file, const std::string& db) {
        const auto r = runProcess(VANTORRA_CLI_PATH, {"import", q(file), "--db", q(db)});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.exitCode == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
    }

    TempTree t;
    TempTree dbs;
    std::map<std::string, DbRow> scanned;
};

}  // namespace

TEST_F(PeerFormat, ImportsWhatNcduExportsAsTheScanIndexesIt) {
    if (!have("ncdu")) GTEST_SKIP() << "ncdu is not installed (scripts/setup.sh installs it)";
    const std::string out = dbs / "ncdu.json";
    const auto made = runProcess("ncdu", {"-0", "-o", q(out), q(t.path())});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const auto j = import(out, dbs / "ncdu.db");
    EXPECT_EQ(byPath(RawDb(dbs / "ncdu.db").nodes()), scanned);
    EXPECT_EQ(j["root"], t.path());
    EXPECT_EQ(j["files"], 305 - 300);  // f1, hl, the bad name, leaf, q"uo\te
    EXPECT_EQ(j["bytes"], 6 + 6 + 5000 + 8 + 2);
    EXPECT_EQ(j["dirs"], 4 + 300);  // a, a/b, empty, deep and 300 levels below it
    EXPECT_EQ(RawDb(dbs / "ncdu.db").column("SELECT value FROM meta WHERE key = 'importProgname'"),
              std::vector<std::string>{"ncdu"});
    // ncdu's dsize and hard links give the scan's allocated figures, folders included.
    EXPECT_EQ(diskByPath(dbs / "ncdu.db"), diskByPath(dbs / "scan.db"));
    EXPECT_EQ(j["diskBytes"], diskByPath(dbs / "scan.db")[t.path()]);

    // The same through a pipe, compressed: ncdu -o- | gzip | vantorra-cli import -
    const auto gz = runProcess("gzip", {"-k", q(out)});
    ASSERT_EQ(gz.exitCode, 0) << gz.err;
    QProcess p;
    p.setStandardInputFile(q(out + ".gz"));
    p.start(VANTORRA_CLI_PATH, {"import", "-", "--db", q(dbs / "piped.db")});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(RawDb(dbs / "piped.db").nodes(), RawDb(dbs / "ncdu.db").nodes());
}

TEST_F(PeerFormat, ImportsWhatGduExports) {
    if (!have("gdu")) GTEST_SKIP() << "gdu is not installed (scripts/setup.sh installs it)";
    const std::string out = dbs / "gdu.json";
    const auto made = runProcess("gdu", {"-n", "-p", "-o", q(out), q(t.path())});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    import(out, dbs / "gdu.db");
    const auto rows = RawDb(dbs / "gdu.db").nodes();
    EXPECT_EQ(byPath(rows), asGduWritesThem(scanned));
    // gdu writes times in seconds.
    std::map<std::string, std::optional<std::int64_t>> scannedTimes;
    for (const auto& r : RawDb(dbs / "scan.db").nodes())
        if (!r.isDir && r.mtime) scannedTimes[r.path] = *r.mtime / 1000 * 1000;
    for (const auto& r : rows) {
        if (!r.isDir && !r.isSymlink && r.name.find("bad") == std::string::npos) {
            EXPECT_EQ(r.mtime, scannedTimes[r.path]) << r.path;
        }
    }
}

TEST_F(PeerFormat, NcduAndGduOpenOurExport) {
    if (!have("ncdu") || !have("gdu")) GTEST_SKIP() << "ncdu and gdu are needed";
    const std::string ours = dbs / "ours.json";
    const auto exported =
        runProcess(VANTORRA_CLI_PATH, {"export", q(dbs / "scan.db"), "-o", q(ours)});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(nlohmann::json::parse(exported.out)["entries"], scanned.size());

    // ncdu reads it and writes it again; what it wrote is the same tree.
    const std::string again = dbs / "again.json";
    const auto reread = runProcess("ncdu", {"-0", "-f", q(ours), "-o", q(again)});
    ASSERT_EQ(reread.exitCode, 0) << reread.err;
    EXPECT_NE(vantorra::test::readAll(again).find("\"" + kBadName + "\""), std::string::npos);
    import(again, dbs / "again.db");
    EXPECT_EQ(byPath(RawDb(dbs / "again.db").nodes()), scanned);
    // Files keep their allocated sizes and hard links the way through ncdu.
    EXPECT_EQ(diskByPath(dbs / "again.db", true), diskByPath(dbs / "scan.db", true));
    EXPECT_EQ(RawDb(dbs / "again.db").column("SELECT COUNT(*) FROM node_disk WHERE nlink = 2"),
              std::vector<std::string>{"2"});

    // gdu lists the root's entries with the index's apparent sizes, to which it adds 4096
    // bytes for each folder of its own accord; a/f1 and a/b/hl are one file to it (the export
    // says so), counted once in a.
    const auto listed = runProcess("gdu", {"-n", "-p", "--no-prefix", "-a", "-c", "-f", q(ours)});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    for (const auto& [path, row] : scanned) {
        if (path.rfind(t.path() + "/", 0) != 0) continue;
        const std::string rel = path.substr(t.path().size() + 1);
        if (rel.find('/') != std::string::npos || row.isSymlink || row.name == kBadName) continue;
        const std::string shown = row.isDir ? "/" + rel : rel;
        const std::int64_t linked = rel == "a" ? 6 : 0;
        const std::int64_t size = row.isDir ? row.size + 4096 * (row.dirs + 1) - linked : row.size;
        EXPECT_NE(listed.out.find(std::to_string(size) + " " + shown), std::string::npos)
            << shown << " in\n"
            << listed.out;
    }

    // Standard output is the default.
    const auto piped = runProcess(VANTORRA_CLI_PATH, {"export", q(dbs / "scan.db")});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const std::string file = vantorra::test::readAll(ours);
    const auto stamp = [](const std::string& s) { return s.substr(s.find("},")); };
    EXPECT_EQ(stamp(piped.out), stamp(file));
}

TEST(CliImport, ABadFileFailsNamingTheByteAndLeavesNoDatabase) {
    TempTree dir;
    TempTree tmp;
    const std::string bad = dir / "bad.json";
    {
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(R"([1,2,{},[{"name":"/r"},{"name":"a","asize":1})", f);
        std::fclose(f);
    }
    const std::string db = dir / "out.db";
    const auto given = runProcess(VANTORRA_CLI_PATH, {"import", q(bad), "--db", q(db)});
    EXPECT_EQ(given.exitCode, 1);
    EXPECT_EQ(given.out, "");
    EXPECT_NE(given.err.find("bad.json: unexpected end of file (truncated) at byte 45"),
              std::string::npos)
        << given.err;
    EXPECT_FALSE(std::filesystem::exists(db));

    // Without --db the name claimed in the temporary folder is given up again.
    const auto unnamed =
        runProcess(VANTORRA_CLI_PATH, {"import", q(bad)}, {"TMPDIR=" + q(tmp.path())});
    EXPECT_EQ(unnamed.exitCode, 1);
    EXPECT_TRUE(QDir(q(tmp / "vantorra")).isEmpty());

    const auto missing = runProcess(VANTORRA_CLI_PATH, {"import", q(dir / "none.json")},
                                    {"TMPDIR=" + q(tmp.path())});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;
    EXPECT_TRUE(QDir(q(tmp / "vantorra")).isEmpty());

    EXPECT_EQ(runProcess(VANTORRA_CLI_PATH, {"import"}).exitCode, 2);
    EXPECT_EQ(runProcess(VANTORRA_CLI_PATH, {"export"}).exitCode, 2);
    const auto noDb = runProcess(VANTORRA_CLI_PATH, {"export", q(dir / "none.db")});
    EXPECT_EQ(noDb.exitCode, 1);
    EXPECT_EQ(noDb.out, "");
}
