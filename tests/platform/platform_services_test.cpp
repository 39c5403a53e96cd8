#include "platform/platform_services.h"

#include "support/fake_platform.h"

#include <gtest/gtest.h>

using namespace vantorra;
using namespace vantorra::test;

TEST(PlatformServices, RealDefaultsAndRegisteredFakes) {
    ScopedPlatform platform;
    EXPECT_NE(
        std::dynamic_pointer_cast<KeychainCredentialStore>(PlatformServices::credentialStore()),
        nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QSettingsPreferencesStore>(PlatformServices::preferences()),
              nullptr);
    EXPECT_EQ(PlatformServices::folderPicker(), nullptr);
    const auto info = PlatformServices::appInfo()->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Vantorra");
    EXPECT_EQ(info->version, VANTORRA_VERSION);
    EXPECT_FALSE(info->buildNumber.empty());

    auto fake = std::make_shared<FakeCredentialStore>();
    PlatformServices::registerCredentialStore(fake);
    EXPECT_EQ(PlatformServices::credentialStore(), fake);
    PlatformServices::reset();
    EXPECT_NE(PlatformServices::credentialStore(), fake);
}

TEST(PlatformServices, InstallsTheHostsValueAndKeepsDefaultsForWhatItLeavesOut) {
    ScopedPlatform platform;
    auto credentials = std::make_shared<FakeCredentialStore>();
    auto preferences = std::make_shared<MemoryPreferencesStore>();
    PlatformServices::install(HostServices{nullptr, credentials, nullptr, preferences});
    EXPECT_EQ(PlatformServices::credentialStore(), credentials);
    EXPECT_EQ(PlatformServices::preferences(), preferences);
    EXPECT_EQ(PlatformServices::folderPicker(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<BuildAppInfoService>(PlatformServices::appInfo()), nullptr);
    // A later value replaces only what it carries.
    auto other = std::make_shared<FakeCredentialStore>();
    PlatformServices::install(HostServices{nullptr, other, nullptr, nullptr});
    EXPECT_EQ(PlatformServices::credentialStore(), other);
    EXPECT_EQ(PlatformServices::preferences(), preferences);
}
