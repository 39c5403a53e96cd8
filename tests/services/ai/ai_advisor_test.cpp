/*
 * Checks the two sides of the advisor: the prompt it builds from findings and the scanned tree,
 * and the gate that a model's advice must pass before it reaches the user. The gate orders
 * existing findings and turns a suggested path into a new finding only if it is a node of the
 * tree, is not kept by the user and is accepted by the safety engine; others are reported as
 * blocked with a reason. The first fixture mostly calls these steps directly, while the home
 * fixture runs whole requests through a loopback server against a home with protected places.
 */
#include "services/ai/ai_advisor.h"

#include "platform/host.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vantorra;
using namespace vantorra::test;
using json = nlohmann::ordered_json;

namespace {

// The file counts, 7 for a directory and 1 for a file, are what later expectations look for. The
// path must not end in a slash, or its filename would be empty.
FsNode node(const std::string& path, std::int64_t size, bool dir = true, bool link = false) {
    FsNode n;
    n.path = path;
    n.name = std::filesystem::path(path).filename().string();
    n.isDir = dir;
    n.isSymlink = link;
    n.id = 1;
    n.sizeBytes = size;
    n.fileCount = dir ? 7 : 1;
    return n;
}

// The date is left unset, so such a finding shows up in the prompt with a null lastModified.
Finding finding(const std::string& id, const std::string& path, std::int64_t size,
                ClutterCategory cat = ClutterCategory::appCache, RiskTier tier = RiskTier::low) {
    Finding f;
    f.id = id;
    f.path = path;
    f.name = std::filesystem::path(path).filename().string();
    f.sizeBytes = size;
    f.fileCount = 3;
    f.category = cat;
    f.tier = tier;
    return f;
}

// Members are built in declaration order, and the advisor is made from the engine and the client,
// so it has to stay below them. The tests use this advisor only for work that sends nothing, hence
// the dummy key.
struct AdvisorTest : ::testing::Test {
    TempTree tmp;
    SafetyEngine engine{Host::profile()};
    AiClient client{AiSettings{}, "unused"};
    AiAdvisor advisor{engine, client};
    FsNode root;

    void SetUp() override {
        tmp.file("proj/cache/a.bin", "aaaa");
        tmp.file("proj/build/b.o", "bb");
        tmp.file("docs/report.txt", "r");
        tmp.symlink("link", tmp / "proj");
        root = node(tmp.path(), 1000);
        // The tree differs from the disk on purpose: "docs" exists but is not a node, only the
        // report inside it is, and "gone" is a node without a file.
        root.children = {node(tmp / "proj/cache", 400), node(tmp / "proj/build", 300),
                         node(tmp / "docs/report.txt", 50, false),
                         node(tmp / "link", 10, false, true), node(tmp / "gone", 5)};
        // Only this node gets a date, and a recent one, which is what later sets
        // containsRecentFiles on the finding made from it.
        root.children[0].lastModified = QDateTime::currentDateTime().addDays(-3);
    }
};

}  // namespace

TEST_F(AdvisorTest, GateRanksOnceAndKeepsEveryFinding) {
    const std::vector<Finding> findings = {finding("f-0", tmp / "proj/build", 300),
                                           finding("f-1", tmp / "docs", 60),
                                           finding("f-2", tmp / "x", 1)};
    AiAdvice advice;
    // Traced in order: f-2 is ranked first, "nope" matches no finding and is dropped, f-0 follows,
    // and the second f-2 is ignored so the first reason stands. The unranked f-1 is appended last.
    advice.ranking = {{"f-2", "tiny"}, {"nope", "?"}, {"f-0", ""}, {"f-2", "again"}};
    const auto r = advisor.gate(advice, findings, root, tmp.path());
    ASSERT_EQ(r.ranked.size(), 3u);
    EXPECT_EQ(r.ranked[0].finding.id, "f-2");
    EXPECT_EQ(r.ranked[0].reason, "tiny");
    EXPECT_EQ(r.ranked[1].finding.id, "f-0");
    EXPECT_EQ(r.ranked[1].reason, "");
    EXPECT_EQ(r.ranked[2].finding.id, "f-1");
    // No reason at all marks a finding the model did not rank, as opposed to the empty reason of
    // f-0, which it did.
    EXPECT_EQ(r.ranked[2].reason, std::nullopt);
}

TEST_F(AdvisorTest, GateAcceptsOnlyNodesOfTheTreeThatTheEngineAllows) {
    const std::vector<Finding> findings = {finding("f-0", tmp / "proj/build", 300)};
    AiAdvice advice;
    // Of these ten suggestions two are added, two are skipped without a report because the path
    // was already suggested or is already a finding, and six are blocked.
    advice.candidates = {
        {tmp / "proj/./cache/", "regenerable"},     // matched after normalization
        {tmp / "proj/cache", "dup"},                // same path again: skipped
        {tmp / "proj/build", "already a finding"},  // skipped silently
        {tmp / "docs", "not among the nodes"},      // exists on disk but not in the tree
        {tmp / "link", "a link"},
        {tmp / "proj/cache/../../../etc", "escape"},
        {"/etc/passwd", "outside"},
        {"relative/path", "relative"},
        {tmp / "docs/report.txt", ""},
        {std::string(tmp / "bad\x01name"), "control"},
    };
    const auto r = advisor.gate(advice, findings, root, tmp.path());
    ASSERT_EQ(r.added.size(), 2u);
    const Finding& a = r.added[0];
    // Ids count accepted suggestions, not positions in the reply: the report is ninth in the list
    // and still becomes ai-1.
    EXPECT_EQ(a.id, "ai-0");
    EXPECT_EQ(a.path, tmp / "proj/cache");
    EXPECT_EQ(a.name, "cache");
    // The reply supplies only a path and a reason. Size and file count come from the scanned node,
    // and category and tier are the same for any suggestion, with the tier asking for review.
    EXPECT_EQ(a.category, ClutterCategory::orphaned);
    EXPECT_EQ(a.tier, RiskTier::review);
    EXPECT_EQ(a.fileCount, 7);
    EXPECT_EQ(a.sizeBytes, 400);
    EXPECT_EQ(a.description, "Suggested by your AI copilot: regenerable");
    EXPECT_TRUE(a.containsRecentFiles);
    EXPECT_EQ(a.extra, (std::map<std::string, std::string>{{"source", "ai"}}));
    EXPECT_EQ(r.added[1].id, "ai-1");
    EXPECT_EQ(r.added[1].fileCount, 1);
    // An empty reason selects a complete sentence of its own instead of leaving a dangling colon.
    EXPECT_EQ(r.added[1].description, "Suggested by your AI copilot. Review before removing.");
    EXPECT_FALSE(r.added[1].containsRecentFiles);

    std::vector<std::pair<std::string, std::string>> blocked;
    for (const auto& b : r.blocked) blocked.emplace_back(b.path, b.reason);
    const std::string notInTree = "not part of the scanned tree";
    // Blocked entries keep the order of the reply and show the normalized path: three ".." after
    // proj/cache climb to the parent of the temporary directory. The link is a node of the tree,
    // so it gets past that test and is refused for being a link.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {tmp / "docs", notInTree},
        {tmp / "link", "the path is a symlink; links are never deleted"},
        {std::filesystem::path(tmp.path()).parent_path().string() + "/etc", notInTree},
        {"/etc/passwd", notInTree},
        {"relative/path", notInTree},
        {tmp / "bad\x01name", notInTree},
    };
    EXPECT_EQ(blocked, expected);
}

TEST_F(AdvisorTest, KeptPathsAreBlockedLikeRefusedOnes) {
    AiAdvice advice;
    advice.candidates = {{tmp / "proj/cache", "regenerable"}, {tmp / "proj/build", "objects"}};
    struct Case {
        std::vector<KeepEntry> keep;
        std::vector<std::string> added;
    };
    // A keep entry covers everything below its path. Without a category it applies to any finding;
    // with one it applies only to that category. Suggestions are always "orphaned", so an entry
    // for devArtifact holds nothing back.
    const std::vector<Case> cases = {
        {{}, {tmp / "proj/cache", tmp / "proj/build"}},
        {{{tmp / "proj/cache", std::nullopt}}, {tmp / "proj/build"}},
        {{{tmp / "proj", ClutterCategory::orphaned}}, {}},
        {{{tmp / "proj", ClutterCategory::devArtifact}}, {tmp / "proj/cache", tmp / "proj/build"}},
    };
    for (const auto& c : cases) {
        // Each call has to replace the previous list: the third case blocks both paths and the
        // fourth expects both again.
        advisor.setKeepList(c.keep);
        const auto r = advisor.gate(advice, {}, root, tmp.path());
        std::vector<std::string> added;
        for (const auto& f : r.added) added.push_back(f.path);
        EXPECT_EQ(added, c.added);
        // Neither path is a finding, so each of the two must end up either added or blocked.
        EXPECT_EQ(r.blocked.size(), 2 - added.size());
        for (const auto& b : r.blocked) EXPECT_EQ(b.reason, AiAdvisor::kKeptReason);
    }
}

TEST_F(AdvisorTest, GateStillAsksTheEngineForTreeNodes) {
    // A node of the tree that lies outside the scope is refused by the Safety Engine.
    TempTree other;
    other.dir("elsewhere");
    // Adding the directory to the tree gets it past the tree test, so the refusal can only come
    // from the later checks.
    root.children.push_back(node(other / "elsewhere", 900));
    AiAdvice advice;
    advice.candidates = {{other / "elsewhere", "big"}};
    const auto r = advisor.gate(advice, {}, root, tmp.path());
    ASSERT_EQ(r.blocked.size(), 1u);
    EXPECT_TRUE(r.added.empty());
    EXPECT_EQ(r.blocked[0].path, other / "elsewhere");
    // The expected text is taken from the verdict itself, so rewording the reason does not break
    // this test.
    EXPECT_EQ(r.blocked[0].reason, SafetyVerdict::deny(SafetyBlock::outsideScope, "").reason());
}

TEST_F(AdvisorTest, UserPromptHasItsExactShape) {
    FsNode r = node("/home/u", 5000);
    r.fileCount = 12;
    r.children = {node("/home/u/Café", 300), node("/home/u/l", 20, false, true)};
    r.children[0].lastModified = QDateTime(QDate(2025, 3, 7), QTime(14, 5, 9, 123));
    Finding a = finding("f-0", "/home/u/.cache/x", 100);
    a.lastModified = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    a.containsRecentFiles = true;
    // The input is not sorted by size, so the prompt must reorder it to f-1, f-0, f-2. The rollup
    // sums the two cache findings, 100 + 50 = 150.
    const std::vector<Finding> findings = {
        a, finding("f-1", "/home/u/big", 200, ClutterCategory::oldLargeFile, RiskTier::review),
        finding("f-2", "/home/u/.cache/y", 50)};
    // The comparison is on text, which fixes key order, indentation, unescaped UTF-8 as in "Café",
    // and local times with milliseconds. Category labels are asked for rather than spelled out, so
    // their wording can change.
    const std::string expected = R"({
  "scopeRoot": "/home/u",
  "scanTotalFiles": 12,
  "scanApparentBytes": 5000,
  "findingCount": 3,
  "categoryRollup": {
    ")" + clutterCategoryLabel(ClutterCategory::appCache) +
                                 R"(": {
      "count": 2,
      "sizeBytes": 150
    },
    ")" + clutterCategoryLabel(ClutterCategory::oldLargeFile) +
                                 R"(": {
      "count": 1,
      "sizeBytes": 200
    }
  },
  "topFindings": [
    {
      "id": "f-1",
      "name": "big",
      "path": "/home/u/big",
      "category": ")" + clutterCategoryLabel(ClutterCategory::oldLargeFile) +
                                 R"(",
      "tier": "review",
      "sizeBytes": 200,
      "fileCount": 3,
      "lastModified": null,
      "containsRecentFiles": false
    },
    {
      "id": "f-0",
      "name": "x",
      "path": "/home/u/.cache/x",
      "category": ")" + clutterCategoryLabel(ClutterCategory::appCache) +
                                 R"(",
      "tier": "low",
      "sizeBytes": 100,
      "fileCount": 3,
      "lastModified": "2024-01-02T03:04:05.006",
      "containsRecentFiles": true
    },
    {
      "id": "f-2",
      "name": "y",
      "path": "/home/u/.cache/y",
      "category": ")" + clutterCategoryLabel(ClutterCategory::appCache) +
                                 R"(",
      "tier": "low",
      "sizeBytes": 50,
      "fileCount": 3,
      "lastModified": null,
      "containsRecentFiles": false
    }
  ],
  "largestScannedNodes": [
    {
      "name": "Café",
      "path": "/home/u/Café",
      "sizeBytes": 300,
      "lastModified": "2025-03-07T14:05:09.123",
      "type": "dir"
    },
    {
      "name": "l",
      "path": "/home/u/l",
      "sizeBytes": 20,
      "lastModified": null,
      "type": "symlink"
    }
  ]
})";
    EXPECT_EQ(advisor.buildUserPrompt(findings, r), expected);

    FsNode empty = node("/e", 0);
    // With nothing to report the sections are still present as an empty object and empty arrays.
    // The 7 files come from the node helper.
    EXPECT_EQ(
        advisor.buildUserPrompt({}, empty),
        "{\n  \"scopeRoot\": \"/e\",\n  \"scanTotalFiles\": 7,\n  \"scanApparentBytes\": 0,\n  "
        "\"findingCount\": 0,\n"
        "  \"categoryRollup\": {},\n  \"topFindings\": [],\n  \"largestScannedNodes\": []\n}");
}

TEST_F(AdvisorTest, PromptIsBoundedAndSurvivesNonUtf8Paths) {
    FsNode r = node("/r", 1);
    for (int i = 0; i < 100; ++i) r.children.push_back(node("/r/n" + std::to_string(i), i));
    // The largest size puts this name first, so it survives the cut to 40 nodes. Its byte 0xff is
    // not valid UTF-8 and must become U+FFFD, or the prompt could not be written as JSON.
    r.children.push_back(node(std::string("/r/bad\xff"), 1000));
    std::vector<Finding> findings;
    findings.reserve(60);
    for (int i = 0; i < 60; ++i)
        findings.push_back(finding("f-" + std::to_string(i), "/r/n" + std::to_string(i), i));
    const auto p = json::parse(advisor.buildUserPrompt(findings, r));
    EXPECT_EQ(p["topFindings"].size(), 25u);
    EXPECT_EQ(p["topFindings"][0]["id"], "f-59");
    EXPECT_EQ(p["largestScannedNodes"].size(), 40u);
    EXPECT_EQ(p["largestScannedNodes"][0]["path"], "/r/bad\xEF\xBF\xBD");
    // The count covers all the findings, not just the 25 listed, so the model can tell that the
    // list was cut.
    EXPECT_EQ(p["findingCount"], 60);
}

TEST_F(AdvisorTest, AdviseRunsPromptReplyAndGateEndToEnd) {
    LoopbackHttpServer server;
    json content = {{"summary", " Two caches. "},
                    {"ranking", json::array({json{{"id", "f-0"}, {"reason", "largest"}}})},
                    {"additional_candidates",
                     json::array({json{{"path", tmp / "proj/cache"}, {"reason", "cache"}},
                                  json{{"path", "/"}, {"reason", "everything"}}})}};
    // The advice is JSON text inside a string of the reply envelope and is wrapped in a fence as
    // well, so envelope parsing, fence removal and advice parsing all have to work.
    server.enqueue(reply(
        200, json{{"choices",
                   json::array({json{
                       {"message", json{{"content", "```json\n" + content.dump() + "\n```"}}}}})}}
                 .dump()));
    AiSettings s;
    s.provider = AiProvider::openaiCompatible;
    s.baseUrl = server.baseUrl();
    AiClient live(s, "k");
    AiAdvisor a(engine, live);
    const std::vector<Finding> findings = {finding("f-0", tmp / "proj/build", 300)};
    const AiResult r = waitForTask(a.advise(findings, root, tmp.path()));
    EXPECT_EQ(r.summary, "Two caches.");
    ASSERT_EQ(r.ranked.size(), 1u);
    EXPECT_EQ(r.ranked[0].reason, "largest");
    ASSERT_EQ(r.added.size(), 1u);
    EXPECT_EQ(r.added[0].path, tmp / "proj/cache");
    ASSERT_EQ(r.blocked.size(), 1u);
    EXPECT_EQ(r.blocked[0].path, "/");
    const auto sent = json::parse(server.requests().at(0).body);
    // Message 0 is the system prompt and message 1 the user prompt. The fixture's own advisor
    // builds the same text, so the prompt does not depend on the client.
    EXPECT_EQ(sent["messages"][1]["content"], advisor.buildUserPrompt(findings, root));
}

namespace {

// The advice is dumped to text first and then stored as a string, because a chat reply carries its
// content as text and not as nested JSON.
std::string chatWith(const json& content) {
    return json{{"choices", json::array({json{{"message", json{{"content", content.dump()}}}}})}}
        .dump();
}

// A home with protected places, the data directory and an ordinary project.
struct AdvisorHomeTest : ::testing::Test {
    TempTree tmp;
    // The order of these members matters: the directory has to exist before the scoped home points
    // to it, and Host::profile() is called in the test bodies, when both are in place.
    std::string home = tmp.dir("home");
    ScopedHome scopedHome{home};
    LoopbackHttpServer server;

    void SetUp() override {
        tmp.file("home/.ssh/id_ed25519", "key");
        tmp.symlink("home/.ssh/current", home + "/.ssh/id_ed25519");
        tmp.file("home/.config/app/state.db", "db");
        tmp.file("home/.local/share/keyrings/login.keyring", "k");
        // The trash lies below .local/share, which is protected, but it is an allowed exception on
        // Linux.
        tmp.file("home/.local/share/Trash/files/trashed.bin", "t");
        tmp.file("home/.vantorra/quarantine/b1/items/secret-name.txt", "q");
        tmp.file("home/proj/cache/a", "a");
        tmp.file("home/proj/big.iso", "i");
    }

    // The scanned tree at `scope`, its children the given nodes, largest first.
    static FsNode tree(const std::string& scope, const std::vector<std::string>& paths) {
        FsNode root = node(scope, 100000);
        // Each node gets one byte less than the one before, so sorting by size keeps the order in
        // which the paths were given.
        std::int64_t size = 50000;
        for (const auto& p : paths) {
            // The overloads taking an error code do not throw for a missing path; such a node just
            // becomes a plain file.
            std::error_code ec;
            const bool link = std::filesystem::is_symlink(p, ec);
            root.children.push_back(node(p, size--, std::filesystem::is_directory(p, ec), link));
        }
        return root;
    }

    AiClient client() const {
        AiSettings s;
        s.provider = AiProvider::openaiCompatible;
        s.baseUrl = server.baseUrl();
        return AiClient(s, "k");
    }
};

}  // namespace

TEST_F(AdvisorHomeTest, SuggestionsHoldingProtectedEntriesTheDataDirectoryOrTheScanRootAreBlocked) {
    struct Case {
        std::string scope;
        std::vector<std::string> blocked;  // suggested, and each blocked
    };
    // Being outside the protected prefixes is not enough: .local is not protected itself but holds
    // .local/share. In the second case proj is an ordinary directory and is refused only because
    // it is the root of the scan.
    const std::vector<Case> cases = {
        {home, {home + "/.local", home + "/.vantorra", home + "/.vantorra/quarantine/b1", home}},
        {home + "/proj", {home + "/proj"}},
    };
    const std::string allowed = home + "/proj/cache";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scope);
        // One acceptable path goes along with each set, so a gate that blocked everything would
        // fail too.
        json candidates = json::array({json{{"path", allowed}, {"reason", "cache"}}});
        for (const auto& p : c.blocked) candidates.push_back(json{{"path", p}, {"reason", "big"}});
        server.enqueue(
            reply(200, chatWith(json{{"summary", "s"}, {"additional_candidates", candidates}})));
        // All suggested paths are made nodes of the tree, so that none can be blocked merely for
        // not being in it.
        std::vector<std::string> nodes = c.blocked;
        nodes.push_back(allowed);
        AiClient live = client();
        AiAdvisor advisor(SafetyEngine(Host::profile()), live);
        const AiResult r = waitForTask(advisor.advise({}, tree(c.scope, nodes), c.scope));
        ASSERT_EQ(r.added.size(), 1u);
        EXPECT_EQ(r.added[0].path, allowed);
        std::vector<std::string> blocked;
        for (const auto& b : r.blocked) blocked.push_back(b.path);
        EXPECT_EQ(blocked, c.blocked);
    }
}

TEST_F(AdvisorHomeTest, TheRequestLeavesOutProtectedNodesAndTheDataDirectory) {
    const std::vector<std::string> hidden = {
        home + "/.ssh",         home + "/.ssh/id_ed25519",
        home + "/.ssh/current", home + "/.config/app/state.db",
        home + "/.vantorra",    home + "/.vantorra/quarantine/b1/items/secret-name.txt",
    };
    const std::vector<std::string> shown = {home + "/proj/big.iso",
                                            home + "/.local/share/Trash/files/trashed.bin"};
    // The hidden nodes come first and are therefore the largest, so they would lead the list if
    // they were not filtered out.
    std::vector<std::string> nodes = hidden;
    nodes.insert(nodes.end(), shown.begin(), shown.end());
    server.enqueue(reply(200, chatWith(json{{"summary", "s"}})));
    AiClient live = client();
    AiAdvisor advisor(SafetyEngine(Host::profile()), live);
    waitForTask(advisor.advise({}, tree(home, nodes), home));
    ASSERT_EQ(server.requests().size(), 1u);
    // Two parses are needed: the request body is JSON, and the user message inside it is JSON
    // stored as a string.
    const auto prompt = json::parse(
        json::parse(server.requests()[0].body)["messages"][1]["content"].get<std::string>());
    std::vector<std::string> sent;
    for (const auto& n : prompt["largestScannedNodes"]) sent.push_back(n["path"]);
    EXPECT_EQ(sent, shown);
    const std::string body = server.requests()[0].body;
    // Searching the raw body also covers fields other than the node list, including the system
    // prompt.
    for (const char* word : {"id_ed25519", "state.db", "secret-name", ".vantorra", ".ssh"})
        EXPECT_EQ(body.find(word), std::string::npos) << word;
}
