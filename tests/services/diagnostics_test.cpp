#include "services/diagnostics.h"

#include "services/ai/ai_client.h"
#include "services/ai/ai_key_store.h"
#include "services/api_log.h"
#include "services/logging.h"
#include "support/async_support.h"
#include "support/fake_platform.h"
#include "support/loopback_http_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <fstream>

using namespace vantorra;
using namespace vantorra::test;
namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    std::string text;
    zip_uint16_t method = 0;
    zip_uint32_t attributes = 0;
    std::time_t mtime = 0;
};

std::vector<Entry> readZip(const std::string& path) {
    std::vector<Entry> out;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
    if (!z) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        Entry e;
        e.name = st.name;
        e.method = st.comp_method;
        e.mtime = st.mtime;
        zip_uint8_t os = 0;
        zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &os, &e.attributes);
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        e.text.resize(st.size);
        if (st.size) zip_fread(f, e.text.data(), st.size);
        zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_close(z);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
        out.push_back(text.substr(start, nl - start));
    return out;
}

QCoro::Task<void> noReveal(std::string) {
    co_return;
}

struct NoVersion : AppInfoService {
    std::optional<AppVersionInfo> info() override { return std::nullopt; }
};

struct DiagnosticsTest : ::testing::Test {
    TempTree tmp;
    ScopedHome home{tmp.path()};
    std::shared_ptr<AppInfoService> buildInfo = std::make_shared<BuildAppInfoService>();
};

std::string headerLine(const std::string& bundle, std::size_t index) {
    const auto entries = readZip(bundle);
    if (entries.empty()) return {};
    const auto h = lines(entries[0].text);
    return index < h.size() ? h[index] : std::string();
}

}  // namespace

TEST_F(DiagnosticsTest, BareBundleHasHeaderAndEmptyLog) {
    const std::time_t before = std::time(nullptr);
    const std::string path =
        waitForTask(Diagnostics::exportBundle(std::make_shared<NoVersion>(), &noReveal));
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(tmp.path() + "/.local/share/vantorra"));
    const std::string name = fs::path(path).filename().string();
    EXPECT_EQ(name.rfind("vantorra-diagnostics-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("vantorra-diagnostics-20250307-140509.zip").size());

    const auto entries = readZip(path);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "header.txt");
    EXPECT_EQ(entries[1].name, "vantorra.log");
    EXPECT_EQ(entries[1].text, "(log is empty)\n");
    for (const auto& e : entries) {
        EXPECT_EQ(e.method, ZIP_CM_DEFLATE);
        EXPECT_EQ((e.attributes >> 16) & 07777, 0644u);
        EXPECT_GE(e.mtime + 2, before);  // DOS times have two-second steps
    }
    const auto h = lines(entries[0].text);
    ASSERT_EQ(h.size(), 9u);
    EXPECT_EQ(h[0], "Vantorra diagnostics bundle");
    EXPECT_EQ(h[2], "App version: unknown");
    EXPECT_EQ(h[3].rfind("OS:          linux ", 0), 0u);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(h[size_t(i)].size() > 13 && h[size_t(i)][12] == ' ' && h[size_t(i)][13] != ' ',
                  true)
            << h[size_t(i)];
    }
    EXPECT_EQ(h[6], "");
    EXPECT_EQ(h[7].rfind("Contains this header, the app log,", 0), 0u);
    EXPECT_EQ(h[8], "API call logs: 0");
    EXPECT_FALSE(fs::exists(tmp.path() + "/.vantorra"));  // no log was started
}

TEST_F(DiagnosticsTest, HeaderVersionIsTheServicesVersionAndBuildOrUnknown) {
    const std::string built = waitForTask(Diagnostics::exportBundle(buildInfo, &noReveal));
    EXPECT_EQ(headerLine(built, 2), "App version: " + std::string(VANTORRA_VERSION) + "+1");
    const std::string without = waitForTask(Diagnostics::exportBundle(nullptr, &noReveal));
    EXPECT_EQ(headerLine(without, 2), "App version: unknown");
}

TEST_F(DiagnosticsTest, UnwritableSupportDirFailsTheExport) {
    tmp.file(".local/share", "a file in the way");
    EXPECT_THROW(waitForTask(Diagnostics::exportBundle(buildInfo, &noReveal)), std::exception);
}

TEST_F(DiagnosticsTest, LogAndApiCallsInOrderAndRevealCalled) {
    Log::bootstrap();
    Log::event("hello");
    fs::create_directories(ApiLog::dir());
    std::ofstream(ApiLog::dir() + "/api-20250101-000000-000-001.log") << "first";
    std::ofstream(ApiLog::dir() + "/api-20250102-000000-000-002.log") << "second";
    static std::string revealed;
    revealed.clear();
    struct R {
        static QCoro::Task<void> reveal(std::string p) {
            revealed = p;
            co_return;
        }
    };
    const std::string path = waitForTask(Diagnostics::exportBundle(buildInfo, &R::reveal));
    Log::shutdown();
    EXPECT_EQ(revealed, path);
    const auto entries = readZip(path);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_NE(entries[1].text.find("[INFO] hello\n"), std::string::npos);
    EXPECT_EQ(entries[2].name, "api/api-20250102-000000-000-002.log");
    EXPECT_EQ(entries[3].name, "api/api-20250101-000000-000-001.log");
    EXPECT_EQ(entries[3].text, "first");
    EXPECT_NE(entries[0].text.find("API call logs: 2\n"), std::string::npos);
    std::ifstream logFile(tmp.path() + "/.vantorra/logs/vantorra.log");
    std::string logText{std::istreambuf_iterator<char>(logFile), {}};
    EXPECT_NE(logText.find("[INFO] Exported diagnostics bundle"), std::string::npos);
}

// Drives every road the key travels (keychain failure to the fallback file, requests that
// succeed, fail, echo the key and time out, logging) and then searches everything written
// under ~/.vantorra and the bundle for it.
TEST_F(DiagnosticsTest, ApiKeyNeverReachesLogsOrBundle) {
    const std::string key = "sk-live-SUPERSECRET-9f8e7d6c5b4a";
    Log::bootstrap();
    auto keychain = std::make_shared<FakeCredentialStore>();
    keychain->failWrite = keychain->failRead = true;
    AiKeyStore store(keychain);
    waitForTask(store.write(key));
    ASSERT_EQ(waitForTask(store.read()), key);

    LoopbackHttpServer server;
    server.enqueue(reply(200, R"({"choices":[{"message":{"content":"{\"summary\":\"ok\"}"}}]})"));
    server.enqueue(reply(401, R"({"error":{"message":"Invalid key )" + key + R"("}})"));
    server.enqueue(reply(402, R"({"error":")" + key + R"("})", {{"X-Echo", key}}));
    server.enqueue(reply(400, R"({"error":"reasoning is mandatory"})"));
    server.enqueue(hangingReply());
    for (auto provider : {AiProvider::openrouter, AiProvider::openaiCompatible,
                          AiProvider::anthropicCompatible, AiProvider::openrouter}) {
        AiSettings s;
        s.provider = provider;
        s.baseUrl = server.baseUrl();
        AiClient client(s, key, std::chrono::milliseconds(300));
        try {
            waitForTask(client.complete("prompt"));
        } catch (const AiException& e) {
            EXPECT_EQ(e.message().find(key), std::string::npos) << e.message();
            Log::err("AI call failed", e);
        }
    }
    const std::string bundle = waitForTask(Diagnostics::exportBundle(buildInfo, &noReveal));
    Log::shutdown();

    int files = 0;
    for (const auto& e : fs::recursive_directory_iterator(tmp.path() + "/.vantorra")) {
        if (!e.is_regular_file()) continue;
        ++files;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        EXPECT_EQ(text.find(key), std::string::npos) << e.path();
        EXPECT_EQ(text.find("SUPERSECRET"), std::string::npos) << e.path();
    }
    EXPECT_GE(files, 6);  // the application log and five API call files
    const auto entries = readZip(bundle);
    EXPECT_EQ(entries.size(), 7u);
    for (const auto& e : entries)
        EXPECT_EQ(e.text.find("SUPERSECRET"), std::string::npos) << e.name;
    // The fallback file itself is owner-only.
    struct stat st {};
    ASSERT_EQ(::stat(store.fallbackFilePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}
