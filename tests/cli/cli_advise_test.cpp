#include "support/loopback_http_server.h"
#include "support/scan_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace vantorra::test;
using json = nlohmann::ordered_json;

TEST(CliAdvise, DetectsAdvisesAndPrintsTheGatedResult) {
    TempTree t;
    const auto home = t.dir("home");
    t.file("home/.cache/someapp/blob", std::string(5000, 'x'));
    t.file("home/work/build/out.o", std::string(9000, 'o'));
    const std::string db = t / "scan.db";
    scanNow(home, db);
    const std::string keyFile = t.file("key.txt", "  cli-secret-key-123\n");

    LoopbackHttpServer server;
    const json advice = {
        {"summary", "One cache."},
        {"ranking", json::array({json{{"id", "f-0"}, {"reason", "cache"}}})},
        {"additional_candidates",
         json::array({json{{"path", home + "/work/build"}, {"reason", "artifacts"}},
                      json{{"path", "/etc"}, {"reason", "no"}}})}};
    server.enqueue(reply(
        200, json{{"choices", json::array({json{{"message", json{{"content", advice.dump()}}}}})}}
                 .dump()));
    const QStringList env{"HOME=" + QString::fromStdString(home),
                          "XDG_CONFIG_HOME=" + QString::fromStdString(home + "/.config")};
    auto r = runProcess(VANTORRA_CLI_PATH,
                        {"advise", QString::fromStdString(db), "--provider", "openaiCompatible",
                         "--base-url", QString::fromStdString(server.baseUrl()), "--model", "m",
                         "--key-file", QString::fromStdString(keyFile)},
                        env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto j = json::parse(r.out);
    std::vector<std::string> keys;
    for (const auto& [k, v] : j.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"summary", "ranked", "added", "blocked"}));
    EXPECT_EQ(j["summary"], "One cache.");
    ASSERT_GE(j["ranked"].size(), 1u);
    EXPECT_EQ(j["ranked"][0]["id"], "f-0");
    EXPECT_EQ(j["ranked"][0]["reason"], "cache");
    ASSERT_EQ(j["added"].size(), 1u);
    EXPECT_EQ(j["added"][0]["id"], "ai-0");
    EXPECT_EQ(j["added"][0]["path"], home + "/work/build");
    EXPECT_EQ(j["added"][0]["extra"]["source"], "ai");
    ASSERT_EQ(j["blocked"].size(), 1u);
    EXPECT_EQ(j["blocked"][0]["reason"], "not part of the scanned tree");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer cli-secret-key-123");

    // Logged like the application's, without the key.
    int apiFiles = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home + "/.vantorra")) {
        if (!e.is_regular_file()) continue;
        if (e.path().parent_path().filename() == "api") ++apiFiles;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text.find("cli-secret-key-123"), std::string::npos) << e.path();
    }
    EXPECT_EQ(apiFiles, 1);

    // A provider failure is the user-facing message on stderr.
    server.enqueue(reply(401, "{}"));
    r = runProcess(
        VANTORRA_CLI_PATH,
        {"advise", QString::fromStdString(db), "--provider", "anthropicCompatible", "--base-url",
         QString::fromStdString(server.baseUrl()), "--key-file", QString::fromStdString(keyFile)},
        env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "Authentication failed (401). Check your API key.\n");
    EXPECT_EQ(server.requests().back().path, "/v1/messages");

    r = runProcess(VANTORRA_CLI_PATH, {"advise", QString::fromStdString(db), "--effort", "max"},
                   env);
    EXPECT_EQ(r.exitCode, 2);
}
