#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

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
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"dbPath", "root", "files", "dirs", "bytes", "skipped",
                                              "seconds"}));
    EXPECT_EQ(j["dbPath"], db);
    EXPECT_EQ(j["root"], t.path());
    EXPECT_EQ(j["files"], 2);
    EXPECT_EQ(j["dirs"], 1);
    EXPECT_EQ(j["bytes"], 7);
    EXPECT_EQ(j["skipped"], 0);
    EXPECT_TRUE(j["seconds"].is_number());
    EXPECT_TRUE(std::filesystem::exists(db));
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
    EXPECT_EQ(db.rfind(tmp.path() + "/vantorra/scan-", 0), 0u);
    EXPECT_TRUE(std::filesystem::exists(db));
}

TEST(CliScan, FailuresAndBadUsage) {
    TempTree t;
    const auto missing = runProcess(VANTORRA_CLI_PATH,
                                    {"scan", QString::fromStdString(t / "gone"), "--db",
                                     QString::fromStdString(t / "x.db")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("Root does not exist: " + (t / "gone")), std::string::npos);
    EXPECT_EQ(missing.out, "");
    EXPECT_FALSE(std::filesystem::exists(t / "x.db"));

    for (const QStringList& args : {QStringList{"scan"}, QStringList{"scan", "a", "b"},
                                    QStringList{"scan", "a", "--db"}, QStringList{"scan", "--x", "a"}}) {
        const auto r = runProcess(VANTORRA_CLI_PATH, args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("scan ROOT [--db PATH]"), std::string::npos);
    }
}
