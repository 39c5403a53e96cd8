#include "services/api_log.h"

#include "services/logging.h"
#include "support/fake_platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace vantorra;
using namespace vantorra::test;
namespace fs = std::filesystem;

namespace {

using vantorra::test::readAll;

std::vector<fs::path> apiFiles() {
    std::vector<fs::path> out;
    if (!fs::exists(ApiLog::dir())) return out;
    for (auto& e : fs::directory_iterator(ApiLog::dir())) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

struct ApiLogTest : ::testing::Test {
    TempTree tmp;
    ScopedHome home{tmp.path()};
    void SetUp() override { Log::bootstrap(); }
    void TearDown() override { Log::shutdown(); }

    static ApiCallRecord openRouterCall() {
        ApiCallRecord c;
        c.elapsedMs = 812;
        c.model = "m/x";
        c.provider = "openrouter";
        c.requestBody = R"({"model":"m/x","note":"it's"})";
        c.requestHeaders = {{"Content-Type", "application/json"},
                            {"Authorization", "Bearer sk-or-SECRET-123"},
                            {"HTTP-Referer", "https://vantorra.app"},
                            {"X-Title", "Vantorra"}};
        c.responseBody = R"({"ok":true})";
        c.responseHeaders =
            HeaderList{{"content-type", "application/json"}, {"x-request-id", "r1"}};
        c.status = 200;
        c.url = "http://127.0.0.1:9/api/v1/chat/completions";
        return c;
    }
};

}  // namespace

TEST_F(ApiLogTest, WritesTheFileLineForLine) {
    ApiLog::record(openRouterCall());
    const auto files = apiFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(name.rfind("api-", 0) == 0 &&
                name.size() == std::string("api-20250307-140509-123-001.log").size())
        << name;
    std::string text = readAll(files[0]);
    // The timestamp line varies; check its shape and then compare the rest exactly.
    const auto tsStart = text.find("timestamp:   ");
    ASSERT_NE(tsStart, std::string::npos);
    const auto tsEnd = text.find('\n', tsStart);
    EXPECT_EQ(text[tsStart + 13 + 10], 'T');
    text.replace(tsStart, tsEnd - tsStart, "timestamp:   T");
    EXPECT_EQ(text,
              "# Vantorra API call\n"
              "timestamp:   T\n"
              "provider:    openrouter\n"
              "model:       m/x\n"
              "method:      POST\n"
              "url:         http://127.0.0.1:9/api/v1/chat/completions\n"
              "status:      200\n"
              "latency_ms:  812\n"
              "error:       (none)\n"
              "\n"
              "## curl (API key redacted)\n"
              "curl -sS -X POST 'http://127.0.0.1:9/api/v1/chat/completions' \\\n"
              "  -H 'Content-Type: application/json' \\\n"
              "  -H 'Authorization: Bearer ***REDACTED***' \\\n"
              "  -H 'HTTP-Referer: https://vantorra.app' \\\n"
              "  -H 'X-Title: Vantorra' \\\n"
              "  --data '{\"model\":\"m/x\",\"note\":\"it'\\''s\"}'\n"
              "\n"
              "## request headers (redacted)\n"
              "Content-Type: application/json\n"
              "Authorization: Bearer ***REDACTED***\n"
              "HTTP-Referer: https://vantorra.app\n"
              "X-Title: Vantorra\n"
              "\n"
              "## request body\n"
              "{\"model\":\"m/x\",\"note\":\"it's\"}\n"
              "\n"
              "## response headers\n"
              "content-type: application/json\n"
              "x-request-id: r1\n"
              "\n"
              "## response body\n"
              "{\"ok\":true}\n");
    const std::string log = Log::instance()->readAll();
    EXPECT_NE(log.find("[INFO] API POST http://127.0.0.1:9/api/v1/chat/completions -> 200 in 812ms "
                       "[openrouter/m/x]\n"),
              std::string::npos)
        << log;
}

TEST_F(ApiLogTest, FailedCallWithoutReplyAndAnthropicRedaction) {
    ApiCallRecord c;
    c.error = "timeout after 45s";
    c.elapsedMs = 45001;
    c.model = "claude";
    c.provider = "anthropicCompatible";
    c.requestBody = "";
    c.requestHeaders = {{"x-api-key", "sk-ant-SECRET"}, {"anthropic-version", "2023-06-01"}};
    c.url = "http://127.0.0.1:9/v1/messages";
    ApiLog::record(c);
    const auto files = apiFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readAll(files[0]);
    EXPECT_NE(text.find("status:      (no response)\n"), std::string::npos);
    EXPECT_NE(text.find("error:       timeout after 45s\n"), std::string::npos);
    EXPECT_NE(text.find("-H 'x-api-key: ***REDACTED***'"), std::string::npos);
    EXPECT_NE(text.find("## request headers (redacted)\nx-api-key: "
                        "***REDACTED***\nanthropic-version: 2023-06-01\n\n"),
              std::string::npos);
    EXPECT_NE(text.find("## request body\n(empty)\n"), std::string::npos);
    EXPECT_NE(text.find("## response headers\n(none)\n## response body\n(no body)\n"),
              std::string::npos);
    EXPECT_EQ(text.find("--data"), std::string::npos);
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_NE(Log::instance()->readAll().find(
                  "API POST http://127.0.0.1:9/v1/messages -> ERR in 45001ms :: timeout after 45s "
                  "[anthropicCompatible/claude]"),
              std::string::npos);
}

TEST_F(ApiLogTest, EchoedKeyIsScrubbedEverywhere) {
    auto c = openRouterCall();
    c.status = 401;
    c.error = "Authentication failed (401). Check your API key.";
    c.responseBody = R"({"error":{"message":"bad key sk-or-SECRET-123"}})";
    c.responseHeaders =
        HeaderList{{"x-echo", "sk-or-SECRET-123"}, {"Authorization", "Bearer sk-or-SECRET-123"}};
    c.url = "http://127.0.0.1:9/?k=sk-or-SECRET-123";
    ApiLog::record(c);
    const auto files = apiFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(readAll(files[0]).find("SECRET"), std::string::npos);
    EXPECT_EQ(Log::instance()->readAll().find("SECRET"), std::string::npos);
}

TEST_F(ApiLogTest, PrunesToFortyAndIgnoresOtherFiles) {
    fs::create_directories(ApiLog::dir());
    for (int i = 0; i < 45; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/api-20200101-000000-%03d-001.log", i);
        std::ofstream(ApiLog::dir() + name) << "old " << i;
    }
    std::ofstream(ApiLog::dir() + "/notes.txt") << "keep";
    ApiLog::record(openRouterCall());
    const auto files = apiFiles();
    ASSERT_EQ(files.size(), 41u);  // 40 logs + notes.txt
    EXPECT_EQ(files[0].filename(), "api-20200101-000000-006-001.log");
    EXPECT_TRUE(fs::exists(ApiLog::dir() + "/notes.txt"));

    const auto entries = ApiLog::bundleEntries();
    ASSERT_EQ(entries.size(), 40u);
    EXPECT_EQ(entries.front().first,
              "api/" + files[39].filename().string());  // the new one, newest first
    EXPECT_EQ(entries.back().first, "api/api-20200101-000000-006-001.log");
    EXPECT_EQ(entries.back().second, "old 6");
}

TEST_F(ApiLogTest, BundleLeavesOutUndecodableFilesAndMissingDir) {
    EXPECT_TRUE(ApiLog::bundleEntries().empty());
    fs::create_directories(ApiLog::dir());
    std::ofstream(ApiLog::dir() + "/api-1-a.log") << "fine";
    std::ofstream(ApiLog::dir() + "/api-1-b.log") << "bad \xff\xfe";
    fs::create_directory(ApiLog::dir() + "/api-1-c.log");
    const auto entries = ApiLog::bundleEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "api/api-1-a.log");
}

TEST_F(ApiLogTest, NonUtf8ReplyIsStillBundled) {
    auto c = openRouterCall();
    c.responseBody = "bytes \xff\xfe end";
    ApiLog::record(c);
    const auto entries = ApiLog::bundleEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_NE(entries[0].second.find("bytes \xEF\xBF\xBD\xEF\xBF\xBD end"), std::string::npos);
}

TEST_F(ApiLogTest, NothingBeforeTheLogIsStarted) {
    Log::shutdown();
    ApiLog::record(openRouterCall());
    EXPECT_FALSE(fs::exists(tmp.path() + "/.vantorra"));
}

TEST(ApiLogFormat, QuotingAndRedaction) {
    EXPECT_EQ(ApiLog::shellQuote("a'b"), "'a'\\''b'");
    EXPECT_EQ(ApiLog::shellQuote(""), "''");
    EXPECT_EQ(ApiLog::redact("AUTHORIZATION", "Bearer x"), "Bearer ***REDACTED***");
    EXPECT_EQ(ApiLog::redact("X-Api-Key", "x"), "***REDACTED***");
    EXPECT_EQ(ApiLog::redact("X-Title", "Vantorra"), "Vantorra");
    EXPECT_EQ(ApiLog::curl("http://h/'x'", {{"X-T", "it's"}}, ""),
              "curl -sS -X POST 'http://h/'\\''x'\\''' \\\n  -H 'X-T: it'\\''s'");
}
