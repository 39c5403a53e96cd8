/*
 * Runs the built command-line tool as a separate process against a local HTTP server that plays
 * the model provider. Each test fills a temporary home, scans it into a database and queues the
 * provider's replies before starting the tool, because the process blocks until it has its answer.
 * The checks then read the exit code, the two output streams, the requests the server recorded
 * and, in the first test, the files logged under the home folder.
 */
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
    // The blanks in front and the newline behind must be trimmed: the Authorization header checked
    // below holds the bare key.
    const std::string keyFile = t.file("key.txt", "  cli-secret-key-123\n");

    LoopbackHttpServer server;
    // One item for each outcome: f-0 names a detected finding and is ranked, work/build lies in
    // the scanned home and is added as ai-0, and /etc lies outside it and is blocked.
    const json advice = {
        {"summary", "One cache."},
        {"ranking", json::array({json{{"id", "f-0"}, {"reason", "cache"}}})},
        {"additional_candidates",
         json::array({json{{"path", home + "/work/build"}, {"reason", "artifacts"}},
                      json{{"path", "/etc"}, {"reason", "no"}}})}};
    // The advice travels as a string inside the reply, so it is dumped once on its own and again,
    // escaped, as part of the outer document.
    server.enqueue(reply(
        200, json{{"choices", json::array({json{{"message", json{{"content", advice.dump()}}}}})}}
                 .dump()));
    // Both variables point into the temporary tree, which keeps the run away from the tester's own
    // settings and logs.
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
    // ordered_json keeps the keys as they were printed, so the comparison covers their order as
    // well as their names.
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
    // The iterator throws if the folder does not exist, so a run that logged nothing fails here
    // instead of passing an empty loop. Every regular file is searched for the key, whatever its
    // folder, while just those directly inside a folder named api are counted.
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
    // back() is the request of the second run; its path shows that the other provider kind uses
    // its own endpoint.
    EXPECT_EQ(server.requests().back().path, "/v1/messages");

    r = runProcess(VANTORRA_CLI_PATH, {"advise", QString::fromStdString(db), "--effort", "max"},
                   env);
    EXPECT_EQ(r.exitCode, 2);
}

TEST(CliAdvise, ReplyTextNeverPrintsTheKeyAndPlainHttpNeedsTheFlag) {
    TempTree t;
    const auto home = t.dir("home");
    t.file("home/.cache/someapp/blob", std::string(5000, 'x'));
    const std::string db = t / "scan.db";
    scanNow(home, db);
    const std::string key = "cli-secret-key-123";
    const std::string keyFile = t.file("key.txt", key + "\n");
    const QStringList env{"HOME=" + QString::fromStdString(home),
                          "XDG_CONFIG_HOME=" + QString::fromStdString(home + "/.config")};

    LoopbackHttpServer server;
    // The key is planted in three places the tool may repeat: the summary, a ranking reason and a
    // candidate's path. The search through the whole output below covers them together, and the
    // summary shows what stands in the key's place.
    const json advice = {
        {"summary", "Your key " + key + " works."},
        {"ranking", json::array({json{{"id", "f-0"}, {"reason", "echo " + key}}})},
        {"additional_candidates", json::array({json{{"path", home + "/" + key}}})}};
    server.enqueue(reply(
        200, json{{"choices", json::array({json{{"message", json{{"content", advice.dump()}}}}})}}
                 .dump()));
    auto args = [&](const std::string& baseUrl) {
        return QStringList{"advise",     QString::fromStdString(db),
                           "--provider", "openaiCompatible",
                           "--base-url", QString::fromStdString(baseUrl),
                           "--key-file", QString::fromStdString(keyFile)};
    };
    auto r = runProcess(VANTORRA_CLI_PATH, args(server.baseUrl()), env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find(key), std::string::npos) << r.out;
    EXPECT_EQ(json::parse(r.out)["summary"], "Your key ***REDACTED*** works.");

    // Plain http to another computer: refused before anything is sent, unless asked for.
    const std::string remote = "192.0.2.78";
    r = runProcess(VANTORRA_CLI_PATH, args("http://" + remote + ":9/v1"), env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--allow-plain-http"), std::string::npos) << r.err;
    // Adding the address to the loopback interface lets a server on this machine answer as if it
    // were remote. Where that is not permitted the rest is skipped, but the refusal above has
    // already been checked.
    ScopedLoopbackAddress added(remote);
    if (!added.ok()) GTEST_SKIP() << "cannot add " << remote << " to lo: " << added.error();
    LoopbackHttpServer far(remote);
    ASSERT_NE(far.port(), 0);
    // An empty object is enough as advice: with no summary, ranking or candidates the run still
    // ends with 0.
    far.enqueue(reply(
        200, json{{"choices", json::array({json{{"message", json{{"content", "{}"}}}}})}}.dump()));
    auto flagged = args(far.baseUrl());
    flagged << "--allow-plain-http";
    r = runProcess(VANTORRA_CLI_PATH, flagged, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("warning: plain http"), std::string::npos) << r.err;
    EXPECT_EQ(far.requests().size(), 1u);
}
