/*
 * Checks the refresh command end to end: scan a tree into a database, change the tree on disk,
 * refresh one folder and read the JSON and exit codes. The steps build on each other through the
 * same database, so their order counts: the first refresh picks up a new file, the second finds
 * its folder gone, and the export then reads the result.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using vantorra::test::runProcess;
using vantorra::test::TempTree;

namespace {

vantorra::test::ProcessResult cli(const QStringList& args) {
    return runProcess(VANTORRA_CLI_PATH, args);
}

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

TEST(CliRefresh, PrintsWhatChangedAndRefusesWhatItCannotPlace) {
    TempTree t;
    TempTree dbs;
    t.file("a/one", "12345");
    t.file("a/b/two", "67");
    t.file("c/three", "890");
    const std::string db = dbs / "scan.db";
    ASSERT_EQ(cli({"scan", q(t.path()), "--db", q(db)}).exitCode, 0);

    t.file("a/b/new", "0123456789");
    const auto r = cli({"refresh", q(t / "a"), "--db", q(db)});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = nlohmann::ordered_json::parse(r.out);
    // Plain json would sort the keys; ordered_json keeps them as printed, so this pins their order
    // too.
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"dbPath", "path", "status", "files", "dirs", "bytes",
                                              "skipped", "rowsRemoved", "rowsWritten", "seconds"}));
    EXPECT_EQ(j["path"], t / "a");
    EXPECT_EQ(j["status"], "refreshed");
    // The refreshed folder is not counted in dirs but has a row of its own: a, one, b and two are
    // the 4 rows removed, and new makes it 5 written. The bytes are 5 + 2 + 10 = 17.
    EXPECT_EQ(j["files"], 3);
    EXPECT_EQ(j["dirs"], 1);
    EXPECT_EQ(j["bytes"], 17);
    EXPECT_EQ(j["rowsRemoved"], 4);
    EXPECT_EQ(j["rowsWritten"], 5);

    std::filesystem::remove_all(t / "c");
    const auto gone = cli({"refresh", q(t / "c"), "--db", q(db)});
    ASSERT_EQ(gone.exitCode, 0) << gone.err;
    EXPECT_EQ(nlohmann::ordered_json::parse(gone.out)["status"], "removed");

    // The export still reads the refreshed index: the root holds what is left.
    const auto exported = cli({"export", q(db)});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("\"name\":\"new\""), std::string::npos);

    // A well-formed request that cannot be met exits with 1, a wrong command line with 2.
    TempTree other;
    const auto outside = cli({"refresh", q(other.path()), "--db", q(db)});
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_EQ(outside.err,
              "vantorra-cli refresh: Not inside the scanned folder: " + other.path() + "\n");
    EXPECT_EQ(cli({"refresh", q(t / "a")}).exitCode, 2);  // --db is required
}

}  // namespace
