/*
 * Checks how the set of host services is completed: defaults() builds a full set except for the
 * folder picker, and withDefaults() returns a copy in which only the empty slots are filled.
 */
#include "platform/platform_services.h"

#include "support/fake_platform.h"

#include <gtest/gtest.h>

using namespace vantorra;
using namespace vantorra::test;

TEST(HostServices, DefaultsAreTheRealServicesWithoutAFolderPicker) {
    const HostServices services = HostServices::defaults();
    // The members are held by interface, so a non-null dynamic cast is what proves the concrete
    // type behind them.
    EXPECT_NE(std::dynamic_pointer_cast<KeychainCredentialStore>(services.credentials), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QSettingsPreferencesStore>(services.preferences), nullptr);
    EXPECT_EQ(services.folderPicker, nullptr);
    ASSERT_NE(services.appInfo, nullptr);
    const auto info = services.appInfo->info();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "Vantorra");
    EXPECT_EQ(info->version, VANTORRA_VERSION);
    EXPECT_FALSE(info->buildNumber.empty());
}

TEST(HostServices, WithDefaultsKeepsWhatTheValueCarriesAndFillsTheRest) {
    auto credentials = std::make_shared<FakeCredentialStore>();
    auto preferences = std::make_shared<MemoryPreferencesStore>();
    // Initialization is by position, so reordering the members of HostServices changes what this
    // line sets.
    const HostServices given{nullptr, credentials, nullptr, preferences};
    const HostServices full = given.withDefaults();
    // Shared pointers compare by address: the very same object must be carried over, not an equal
    // one.
    EXPECT_EQ(full.credentials, credentials);
    EXPECT_EQ(full.preferences, preferences);
    EXPECT_EQ(full.folderPicker, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<BuildAppInfoService>(full.appInfo), nullptr);
    // The value it was made from is left as it was.
    EXPECT_EQ(given.appInfo, nullptr);

    const HostServices other = HostServices{nullptr, nullptr, nullptr, nullptr}.withDefaults();
    EXPECT_NE(std::dynamic_pointer_cast<KeychainCredentialStore>(other.credentials), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<QSettingsPreferencesStore>(other.preferences), nullptr);
}
