/*
 * Drives the AI part of AppState from end to end: settings and key storage, connection tests,
 * advice runs and their effect on the findings board. Requests go to a loopback HTTP server that
 * plays back queued replies, so a test enqueues a reply before starting the call that consumes it
 * and can inspect the recorded request afterwards. Restarts are simulated by building a new
 * AppState over the same preferences file and credential store. The advice tests start from a
 * finished scan with one detector finding and check that AI findings are added, replaced or
 * dropped without harming the rest.
 */
#include "services/ai/ai_advisor.h"
#include "services/logging.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "state/scan_session.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantorra;
using namespace vantorra::test;
using namespace std::chrono_literals;

namespace {

// Holds what outlives a single AppState: the temporary tree, the home directory and the credential
// store. Member order matters, because home is built from tmp.path() and so tmp has to be
// constructed first and destroyed last.
struct AppStateAiTest : ::testing::Test {
    TempTree tmp;
    ScopedHome home{tmp.path()};
    std::shared_ptr<FakeCredentialStore> keychain = std::make_shared<FakeCredentialStore>();

    void SetUp() override { Log::bootstrap(); }
    void TearDown() override { Log::shutdown(); }

    // A fresh start of the program over the same preferences and keychain.
    std::unique_ptr<AppState> restart() {
        // A new preferences object is opened on each call, so settings reach the next start
        // through prefs.ini. The keychain is the same shared object every time, which lets a test
        // make it fail or empty it while a state is alive.
        auto prefs =
            std::make_shared<QSettingsPreferencesStore>(QString::fromStdString(tmp / "prefs.ini"));
        return waitForTask(AppState::bootstrap(HostServices{nullptr, keychain, nullptr, prefs}));
    }

    static AiSettings enabledSettings(const std::string& baseUrl) {
        AiSettings s;
        s.enabled = true;
        s.provider = AiProvider::openaiCompatible;
        s.baseUrl = baseUrl;
        s.model = "m";
        return s;
    }
};

}  // namespace

TEST_F(AppStateAiTest, FirstStartUsesDefaults) {
    auto state = restart();
    EXPECT_EQ(state->ai().settings(), AiSettings::defaults());
    EXPECT_EQ(state->themeMode(), ThemeMode::system);
    // With no saved folder the scan root falls back to the home directory, which ScopedHome points
    // at the temporary tree.
    EXPECT_EQ(state->scanRoot(), tmp.path());
    EXPECT_FALSE(state->ai().hasKey());
    EXPECT_FALSE(state->ai().keyInFallbackFile());
    EXPECT_FALSE(state->ai().configured());
    EXPECT_FALSE(state->ai().busy());
}

TEST_F(AppStateAiTest, SettingsThemeFolderAndKeySurviveARestart) {
    const std::string folder = tmp.dir("some folder");
    {
        auto state = restart();
        int notified = 0;
        QObject::connect(state.get(), &AppState::changed, [&] { ++notified; });
        state->cycleTheme();
        state->cycleTheme();
        state->setScanRoot(folder);
        waitForTask(
            state->saveAiSettings(enabledSettings("http://127.0.0.1:1"), std::string("sk-abc")));
        // Two theme steps, one folder change and one settings save give 2 + 1 + 1 = 4. Saving
        // settings and key together therefore has to notify once, not once for each.
        EXPECT_EQ(notified, 4);
        EXPECT_TRUE(state->ai().hasKey());
        EXPECT_FALSE(state->ai().keyInFallbackFile());
        EXPECT_TRUE(state->ai().configured());
    }
    auto state = restart();
    // The theme starts at system, and two steps of the cycle end on dark.
    EXPECT_EQ(state->themeMode(), ThemeMode::dark);
    EXPECT_EQ(state->scanRoot(), folder);
    EXPECT_EQ(state->ai().settings(), enabledSettings("http://127.0.0.1:1"));
    EXPECT_TRUE(state->ai().hasKey());
    EXPECT_TRUE(state->ai().configured());
    EXPECT_NE(Log::instance()->readAll().find(
                  "[INFO] Saved AI settings (provider: openaiCompatible, enabled: true)"),
              std::string::npos);
}

TEST_F(AppStateAiTest, KeyInFallbackFileAndRemoval) {
    // Both directions fail, so the key can neither be stored in nor read from the keychain and has
    // to go to the fallback file. The flags stay set for the whole test, including the restarts.
    keychain->failWrite = keychain->failRead = true;
    auto state = restart();
    waitForTask(state->saveAiSettings(enabledSettings("http://x"), std::string("sk-file")));
    EXPECT_TRUE(state->ai().hasKey());
    EXPECT_TRUE(state->ai().keyInFallbackFile());

    auto again = restart();
    EXPECT_TRUE(again->ai().hasKey());
    EXPECT_TRUE(again->ai().keyInFallbackFile());

    // Leaving the key alone keeps it; an empty key removes it.
    waitForTask(again->saveAiSettings(enabledSettings("http://y"), std::nullopt));
    EXPECT_TRUE(again->ai().hasKey());
    // The key argument has three meanings: nullopt leaves the stored key as it is, an empty string
    // deletes it, and other text replaces it. Mixing up the first two would erase the key on an
    // ordinary settings save.
    waitForTask(again->saveAiSettings(enabledSettings("http://y"), std::string()));
    EXPECT_FALSE(again->ai().hasKey());
    EXPECT_FALSE(again->ai().keyInFallbackFile());
    EXPECT_FALSE(again->ai().configured());
    // One more start shows that the key is gone from storage and not just from the flags in
    // memory.
    EXPECT_FALSE(restart()->ai().hasKey());
}

TEST_F(AppStateAiTest, AiConfiguredNeedsEnabledCompleteAndKey) {
    auto state = restart();
    waitForTask(state->saveAiSettings(enabledSettings("http://x"), std::string("k")));
    EXPECT_TRUE(state->ai().configured());
    // A base URL of blanks counts as incomplete. The key is left alone in both saves, so each
    // negative check differs from the configured state in a single condition.
    auto s = enabledSettings("  ");
    waitForTask(state->saveAiSettings(s, std::nullopt));
    EXPECT_FALSE(state->ai().configured());
    s = enabledSettings("http://x");
    s.enabled = false;
    waitForTask(state->saveAiSettings(s, std::nullopt));
    EXPECT_FALSE(state->ai().configured());
}

TEST_F(AppStateAiTest, ConnectionTests) {
    LoopbackHttpServer server;
    auto state = restart();
    const auto settings = enabledSettings(server.baseUrl());

    // No reply is queued because the missing key must be noticed before a request is made.
    EXPECT_EQ(waitForTask(state->ai().testConnectionWithStoredKey(settings)),
              "No API key is stored. Enter one above first.");

    // The body is not JSON, yet the test succeeds: a 200 status is enough and the body does not
    // have to parse.
    server.enqueue(reply(200, "anything"));
    EXPECT_EQ(waitForTask(state->ai().testConnection(settings, "k1")), std::nullopt);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer k1");

    server.enqueue(reply(401, "{}"));
    EXPECT_EQ(waitForTask(state->ai().testConnection(settings, "k1")),
              "Authentication failed (401). Check your API key.");

    auto broken = settings;
    // The bracket opening the IPv6 host is never closed, so the URL cannot be parsed. The exact
    // message expected below also shows that the user info and query do not leak into it.
    broken.baseUrl = "http://user:hunter2pass@[::1?key=sekrit-query";
    EXPECT_EQ(waitForTask(state->ai().testConnection(broken, "k1")),
              "Invalid base URL. Check the base URL in Settings.");

    // Shortens the wait so that the hanging reply fails quickly. The expected message still names
    // 45s, as its text does not follow this value. The limit stays in force for the rest of the
    // test.
    state->ai().setTimeout(200ms);
    server.enqueue(hangingReply());
    EXPECT_EQ(
        waitForTask(state->ai().testConnection(settings, "k1")),
        "The AI provider did not respond within 45s. Check the base URL and your connection.");

    // Up to here the key was passed in by hand. Once one is saved, the stored-key variant must
    // send it, which the Authorization header confirms.
    waitForTask(state->saveAiSettings(settings, std::string("stored-key")));
    server.enqueue(reply(200, "{}"));
    EXPECT_EQ(waitForTask(state->ai().testConnectionWithStoredKey(settings)), std::nullopt);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer stored-key");
    // Nothing in the state changed through the tests.
    EXPECT_EQ(state->ai().settings(), settings);
}

namespace {

using json = nlohmann::ordered_json;

// Wraps advice the way a chat completion carries it: the advice is dumped to a string first and
// that string becomes the message content. The result is JSON inside a JSON string, so
// {"summary":"s"} travels as "{\"summary\":\"s\"}" and the receiver has to parse twice.
std::string adviceReply(const json& advice) {
    return json{{"choices", json::array({json{{"message", json{{"content", advice.dump()}}}}})}}
        .dump();
}

Finding detectorFinding(const std::string& id, const std::string& path, std::int64_t size) {
    Finding f;
    f.id = id;
    f.path = path;
    // Takes the part after the last slash, so "/a" gives "a". Without a slash rfind returns npos,
    // npos + 1 wraps to 0 and the whole path becomes the name.
    f.name = path.substr(path.rfind('/') + 1);
    f.sizeBytes = size;
    f.fileCount = 1;
    f.category = ClutterCategory::appCache;
    f.tier = RiskTier::low;
    f.description = "cache";
    return f;
}

// Brings a state to the point where advice can be requested: scan done, one finding on the board,
// AI configured. The server is declared before the state, so it is destroyed after it and outlasts
// any client the state holds.
struct AiRunTest : AppStateAiTest {
    LoopbackHttpServer server;
    std::unique_ptr<AppState> state;
    std::string scanDir;

    void SetUp() override {
        AppStateAiTest::SetUp();
        scanDir = tmp.dir("scan");
        // The sizes give a clear order, 5000 bytes in cache, 3000 in build and 1 in notes.txt, so
        // it is known which nodes rank as the largest.
        tmp.file("scan/cache/blob", std::string(5000, 'c'));
        tmp.file("scan/build/out.o", std::string(3000, 'o'));
        tmp.file("scan/notes.txt", "n");
        state = restart();
        // The root has to be set before the scan starts, since startScan takes no folder of its
        // own.
        state->setScanRoot(scanDir);
        waitForTask(state->startScan());
        ASSERT_EQ(state->scan().phase(), ScanPhase::done);
        // Findings are placed on the board by hand so that the tests do not depend on detectors.
        // Only build is covered, which leaves cache free for the AI to propose as something new.
        state->board().apply({detectorFinding("f-0", scanDir + "/build", 3000)}, scanDir);
        waitForTask(
            state->saveAiSettings(enabledSettings(server.baseUrl()), std::string("run-key")));
        ASSERT_TRUE(state->ai().configured());
    }
};

}  // namespace

TEST_F(AiRunTest, SuccessfulRunAddsGatedFindingsAndRebuildsThePlan) {
    server.enqueue(reply(
        200,
        adviceReply({{"summary", "Clear the cache."},
                     {"ranking", json::array({json{{"id", "f-0"}, {"reason", "big"}}})},
                     {"additional_candidates",
                      json::array({json{{"path", scanDir + "/cache"}, {"reason", "regenerable"}},
                                   json{{"path", "/etc"}, {"reason", "why not"}}})}})));
    int notified = 0;
    bool sawBusy = false;
    QObject::connect(state.get(), &AppState::changed, [&] {
        ++notified;
        // busy is true only while the run is under way, so it has to be sampled inside the signal
        // handler and latched. The two notifications expected are the start and the end of the
        // run.
        sawBusy = sawBusy || state->ai().busy();
    });
    waitForTask(state->runAiAdvice());
    EXPECT_TRUE(sawBusy);
    EXPECT_EQ(notified, 2);
    EXPECT_FALSE(state->ai().busy());
    EXPECT_EQ(state->ai().error(), std::nullopt);
    ASSERT_TRUE(state->ai().result());
    EXPECT_EQ(state->ai().result()->summary, "Clear the cache.");
    ASSERT_EQ(state->ai().result()->added.size(), 1u);
    EXPECT_EQ(state->ai().result()->blocked.size(), 1u);
    const auto findings = *state->board().findings();
    ASSERT_EQ(findings.size(), 2u);
    // The AI finding is appended after the detector's one and gets an id with its own prefix, so
    // it cannot clash with f-0.
    EXPECT_EQ(findings[1].id, "ai-0");
    EXPECT_EQ(findings[1].path, scanDir + "/cache");
    ASSERT_TRUE(state->board().plan());

    // The prompt names the scan and the finding; the key went only into the header.
    const auto sent = json::parse(server.requests().back().body);
    // The user message content is itself a string of JSON, hence the second parse. Index 1 is used
    // because another message comes before it.
    const auto prompt = json::parse(sent["messages"][1]["content"].get<std::string>());
    EXPECT_EQ(prompt["scopeRoot"], scanDir);
    EXPECT_EQ(prompt["topFindings"][0]["id"], "f-0");
    EXPECT_EQ(server.requests().back().body.find("run-key"), std::string::npos);

    // A second run replaces the AI findings instead of piling them up.
    server.enqueue(reply(200, adviceReply({{"summary", "again"}})));
    waitForTask(state->runAiAdvice());
    const auto sent2 = json::parse(server.requests().back().body);
    const auto prompt2 = json::parse(sent2["messages"][1]["content"].get<std::string>());
    // The board held two findings before this run, f-0 and ai-0. A count of 1 shows that the
    // earlier AI finding was removed before the prompt was built, so the model is not fed its own
    // suggestions.
    EXPECT_EQ(prompt2["findingCount"], 1);
    EXPECT_EQ(state->board().findings()->size(), 1u);
    EXPECT_EQ(state->ai().result()->summary, "again");
}

TEST_F(AiRunTest, FailuresKeepFindingsAndPlan) {
    server.enqueue(reply(200, adviceReply({{"additional_candidates",
                                            json::array({json{{"path", scanDir + "/cache"}}})}})));
    waitForTask(state->runAiAdvice());
    ASSERT_EQ(state->board().findings()->size(), 2u);
    const auto before = state->ai().result();

    server.enqueue(reply(429, "{}"));
    waitForTask(state->runAiAdvice());
    EXPECT_EQ(state->ai().error(), "Rate limited (429). Wait a moment and try again.");
    // A failed run sets the error but leaves the last good result and its findings in place.
    EXPECT_EQ(state->ai().result(), before);
    EXPECT_EQ(state->board().findings()->size(), 2u);

    server.enqueue(reply(
        200, "{\"choices\": [{\"message\": {\"content\": \"" + std::string(100, 'x') + "\"}}]}"));
    waitForTask(state->runAiAdvice());
    EXPECT_EQ(state->ai().error(), std::nullopt);  // prose becomes the summary
    EXPECT_EQ(state->ai().result()->summary, std::string(100, 'x'));

    // An unparsable base URL is named as such, and what it holds stays out of the log.
    auto broken = enabledSettings("http://user:hunter2pass@[::1?key=sekrit-query");
    // The URL is broken but not blank, so the state still counts as configured and the run gets
    // far enough to report the error.
    waitForTask(state->saveAiSettings(broken, std::nullopt));
    waitForTask(state->runAiAdvice());
    EXPECT_EQ(state->ai().error(), "Invalid base URL. Check the base URL in Settings.");
    const std::string log = Log::instance() ? Log::instance()->readAll() : std::string();
    EXPECT_EQ(log.find("hunter2pass"), std::string::npos);
    EXPECT_EQ(log.find("sekrit-query"), std::string::npos);

    // The key vanished behind the state's back.
    keychain->items.clear();
    waitForTask(state->runAiAdvice());
    // The unparsable URL is still saved at this point, so the missing key is reported ahead of it.
    // The run also corrects the hasKey flag, which would otherwise go on claiming a key that is
    // gone.
    EXPECT_EQ(state->ai().error(), "No API key is stored. Add one in Settings.");
    EXPECT_FALSE(state->ai().hasKey());
    EXPECT_FALSE(state->ai().busy());
}

TEST_F(AiRunTest, ClearingAndUnconfiguringDropAiFindings) {
    server.enqueue(reply(200, adviceReply({{"additional_candidates",
                                            json::array({json{{"path", scanDir + "/cache"}}})}})));
    waitForTask(state->runAiAdvice());
    ASSERT_EQ(state->board().findings()->size(), 2u);
    // AI findings leave the board in two ways: an explicit clear here, and further down a settings
    // save that leaves AI unconfigured. In both cases the result goes too, while the detector
    // finding stays.
    state->clearAiAdvice();
    EXPECT_EQ(state->board().findings()->size(), 1u);
    EXPECT_FALSE(state->ai().result());

    server.enqueue(reply(200, adviceReply({{"additional_candidates",
                                            json::array({json{{"path", scanDir + "/cache"}}})}})));
    waitForTask(state->runAiAdvice());
    ASSERT_EQ(state->board().findings()->size(), 2u);
    auto off = enabledSettings(server.baseUrl());
    off.enabled = false;
    waitForTask(state->saveAiSettings(off, std::nullopt));
    EXPECT_EQ(state->board().findings()->size(), 1u);
    EXPECT_FALSE(state->ai().result());
    // Dropping the AI findings must leave a plan for the remaining one, not an empty board.
    ASSERT_TRUE(state->board().plan());

    // Not configured: a run does nothing at all.
    const size_t sent = server.requests().size();
    // No reply is queued for this run; the unchanged request count proves that nothing was sent.
    waitForTask(state->runAiAdvice());
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(AiRunTest, AdvisorTreeHoldsLargestNodesAndFindingNodesOnce) {
    // The second finding points at a path the scan never saw. It must be left out of the tree and
    // not turned into an invented node.
    const auto tree = AiAdvisor::buildAdvisorTree(*state->scan().store(),
                                                  {detectorFinding("f-0", scanDir + "/build", 3000),
                                                   detectorFinding("f-1", scanDir + "/missing", 1)},
                                                  scanDir);
    EXPECT_EQ(tree.path, scanDir);
    EXPECT_TRUE(tree.isDir);
    EXPECT_EQ(tree.id, 0);
    std::set<std::string> paths;
    for (const auto& n : tree.children) {
        // insert reports false for a path already present. A node such as build can qualify both
        // by size and as a finding, and this catches it being listed twice. The children are a
        // flat list below the root, so none may have children of its own.
        EXPECT_TRUE(paths.insert(n.path).second) << n.path;
        EXPECT_TRUE(n.children.empty());
    }
    EXPECT_TRUE(paths.count(scanDir + "/build"));
    EXPECT_TRUE(paths.count(scanDir + "/cache/blob"));
    EXPECT_FALSE(paths.count(scanDir + "/missing"));
    EXPECT_FALSE(paths.count(scanDir));
}

TEST(AppStateAiStatic, StripAiFindings) {
    EXPECT_EQ(withoutAiSuggestions(nullptr), nullptr);
    Finding a = detectorFinding("f-0", "/a", 1);
    Finding b = detectorFinding("ai-0", "/b", 1);
    // b carries both an AI id and the source "ai". c has a source entry too, but a manual one, so
    // having a source is not by itself a reason to be dropped. Putting b first also shows that the
    // order of the others is kept.
    b.extra = {{"source", "ai"}};
    Finding c = detectorFinding("sel-0", "/c", 1);
    c.extra = {{"source", "manual"}};
    const auto out =
        withoutAiSuggestions(std::make_shared<const std::vector<Finding>>(std::vector{b, a, c}));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 2u);
    EXPECT_EQ((*out)[0].id, "f-0");
    EXPECT_EQ((*out)[1].id, "sel-0");
    // Nothing to strip: the list itself, not a copy.
    EXPECT_EQ(withoutAiSuggestions(out), out);
}

// Advice about findings that changed while it was asked for is dropped; ticks made
// meanwhile survive advice that does apply.
TEST_F(AiRunTest, LateAdviceNeverOverwritesNewerFindingsOrTicks) {
    const std::string advice =
        adviceReply({{"summary", "s"},
                     {"additional_candidates",
                      json::array({json{{"path", scanDir + "/cache"}, {"reason", "r"}}})}});
    server.enqueue(delayedReply(200, advice, 200));
    auto stale = state->runAiAdvice();
    // Replaces f-0 with f-9 while the reply is still delayed. This relies on the run noting its
    // findings when it is called, not when it is awaited; otherwise the advice would look current
    // and be applied.
    state->board().apply({detectorFinding("f-9", scanDir + "/notes.txt", 1)}, scanDir);
    waitForTask(std::move(stale));
    EXPECT_FALSE(state->ai().busy());
    EXPECT_FALSE(state->ai().result());
    ASSERT_EQ(state->board().findings()->size(), 1u);
    EXPECT_EQ(state->board().findings()->at(0).id, "f-9");

    state->board().apply({detectorFinding("f-0", scanDir + "/build", 3000)}, scanDir);
    // Guards the check at the end: the item starts ticked, so finding it unticked later can only
    // come from the toggle below.
    ASSERT_TRUE(state->board().plan()->items().at(0)->selected);
    server.enqueue(delayedReply(200, advice, 200));
    auto fresh = state->runAiAdvice();
    // Unticking changes the plan but not the findings, so the pending advice still applies. The
    // plan is rebuilt with two items, and the first must keep its cleared tick instead of
    // returning to the ticked default.
    state->board().toggleItem(state->board().plan()->items().at(0), false);
    waitForTask(std::move(fresh));
    ASSERT_TRUE(state->ai().result());
    ASSERT_EQ(state->board().plan()->items().size(), 2u);
    EXPECT_FALSE(state->board().plan()->items().at(0)->selected);
}
