#include "state/app_state.h"

#include "services/logging.h"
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

struct AppStateAiTest : ::testing::Test {
    TempTree tmp;
    ScopedHome home{tmp.path()};
    ScopedPlatform platform;
    std::shared_ptr<FakeCredentialStore> keychain = std::make_shared<FakeCredentialStore>();

    void SetUp() override {
        PlatformServices::registerCredentialStore(keychain);
        PlatformServices::registerPreferences(
            std::make_shared<QSettingsPreferencesStore>(QString::fromStdString(tmp / "prefs.ini")));
        Log::bootstrap();
    }
    void TearDown() override { Log::shutdown(); }

    // A fresh start of the program over the same preferences and keychain.
    std::unique_ptr<AppState> restart() {
        PlatformServices::registerPreferences(
            std::make_shared<QSettingsPreferencesStore>(QString::fromStdString(tmp / "prefs.ini")));
        return awaitTask(AppState::bootstrap());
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
    EXPECT_EQ(state->aiSettings(), AiSettings::defaults());
    EXPECT_EQ(state->themeMode(), ThemeMode::system);
    EXPECT_EQ(state->scanRoot(), tmp.path());
    EXPECT_FALSE(state->hasAiKey());
    EXPECT_FALSE(state->keyInFallbackFile());
    EXPECT_FALSE(state->aiConfigured());
    EXPECT_FALSE(state->aiBusy());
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
        awaitTask(state->saveAiSettings(enabledSettings("http://127.0.0.1:1"), std::string("sk-abc")));
        EXPECT_EQ(notified, 4);
        EXPECT_TRUE(state->hasAiKey());
        EXPECT_FALSE(state->keyInFallbackFile());
        EXPECT_TRUE(state->aiConfigured());
    }
    auto state = restart();
    EXPECT_EQ(state->themeMode(), ThemeMode::dark);
    EXPECT_EQ(state->scanRoot(), folder);
    EXPECT_EQ(state->aiSettings(), enabledSettings("http://127.0.0.1:1"));
    EXPECT_TRUE(state->hasAiKey());
    EXPECT_TRUE(state->aiConfigured());
    EXPECT_NE(Log::instance()->readAll().find("[INFO] Saved AI settings (provider: openaiCompatible, enabled: true)"),
              std::string::npos);
}

TEST_F(AppStateAiTest, KeyInFallbackFileAndRemoval) {
    keychain->failWrite = keychain->failRead = true;
    auto state = restart();
    awaitTask(state->saveAiSettings(enabledSettings("http://x"), std::string("sk-file")));
    EXPECT_TRUE(state->hasAiKey());
    EXPECT_TRUE(state->keyInFallbackFile());

    auto again = restart();
    EXPECT_TRUE(again->hasAiKey());
    EXPECT_TRUE(again->keyInFallbackFile());

    // Leaving the key alone keeps it; an empty key removes it.
    awaitTask(again->saveAiSettings(enabledSettings("http://y"), std::nullopt));
    EXPECT_TRUE(again->hasAiKey());
    awaitTask(again->saveAiSettings(enabledSettings("http://y"), std::string()));
    EXPECT_FALSE(again->hasAiKey());
    EXPECT_FALSE(again->keyInFallbackFile());
    EXPECT_FALSE(again->aiConfigured());
    EXPECT_FALSE(restart()->hasAiKey());
}

TEST_F(AppStateAiTest, AiConfiguredNeedsEnabledCompleteAndKey) {
    auto state = restart();
    awaitTask(state->saveAiSettings(enabledSettings("http://x"), std::string("k")));
    EXPECT_TRUE(state->aiConfigured());
    auto s = enabledSettings("  ");
    awaitTask(state->saveAiSettings(s, std::nullopt));
    EXPECT_FALSE(state->aiConfigured());
    s = enabledSettings("http://x");
    s.enabled = false;
    awaitTask(state->saveAiSettings(s, std::nullopt));
    EXPECT_FALSE(state->aiConfigured());
}

TEST_F(AppStateAiTest, ConnectionTests) {
    LoopbackHttpServer server;
    auto state = restart();
    const auto settings = enabledSettings(server.baseUrl());

    EXPECT_EQ(awaitTask(state->testAiConnectionWithStoredKey(settings)),
              "No API key is stored. Enter one above first.");

    server.enqueue(reply(200, "anything"));
    EXPECT_EQ(awaitTask(state->testAiConnection(settings, "k1")), std::nullopt);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer k1");

    server.enqueue(reply(401, "{}"));
    EXPECT_EQ(awaitTask(state->testAiConnection(settings, "k1")), "Authentication failed (401). Check your API key.");

    auto broken = settings;
    broken.baseUrl = "http://[::1";
    EXPECT_EQ(awaitTask(state->testAiConnection(broken, "k1")), "Unexpected error contacting the AI provider.");

    state->setAiRequestTimeout(200ms);
    server.enqueue(hangingReply());
    EXPECT_EQ(awaitTask(state->testAiConnection(settings, "k1")),
              "The AI provider did not respond within 45s. Check the base URL and your connection.");

    awaitTask(state->saveAiSettings(settings, std::string("stored-key")));
    server.enqueue(reply(200, "{}"));
    EXPECT_EQ(awaitTask(state->testAiConnectionWithStoredKey(settings)), std::nullopt);
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer stored-key");
    // Nothing in the state changed through the tests.
    EXPECT_EQ(state->aiSettings(), settings);
}
