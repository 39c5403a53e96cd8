#include "platform/platform_services.h"

namespace vantorra {
namespace {

struct Registry {
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<AppInfoService> appInfo;
    std::shared_ptr<FolderPicker> folderPicker;
};

// Used on the interface thread only, like every service it hands out.
Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

std::shared_ptr<CredentialStore> PlatformServices::credentialStore() {
    auto& r = registry();
    if (!r.credentials) r.credentials = std::make_shared<KeychainCredentialStore>();
    return r.credentials;
}

std::shared_ptr<PreferencesStore> PlatformServices::preferences() {
    auto& r = registry();
    if (!r.preferences) r.preferences = std::make_shared<QSettingsPreferencesStore>();
    return r.preferences;
}

std::shared_ptr<AppInfoService> PlatformServices::appInfo() {
    auto& r = registry();
    if (!r.appInfo) r.appInfo = std::make_shared<BuildAppInfoService>();
    return r.appInfo;
}

std::shared_ptr<FolderPicker> PlatformServices::folderPicker() {
    return registry().folderPicker;
}

void PlatformServices::registerCredentialStore(std::shared_ptr<CredentialStore> s) {
    registry().credentials = std::move(s);
}
void PlatformServices::registerPreferences(std::shared_ptr<PreferencesStore> s) {
    registry().preferences = std::move(s);
}
void PlatformServices::registerAppInfo(std::shared_ptr<AppInfoService> s) {
    registry().appInfo = std::move(s);
}
void PlatformServices::registerFolderPicker(std::shared_ptr<FolderPicker> s) {
    registry().folderPicker = std::move(s);
}

void PlatformServices::install(const HostServices& services) {
    auto& r = registry();
    if (services.folderPicker) r.folderPicker = services.folderPicker;
    if (services.credentials) r.credentials = services.credentials;
    if (services.appInfo) r.appInfo = services.appInfo;
    if (services.preferences) r.preferences = services.preferences;
}

void PlatformServices::reset() {
    registry() = Registry{};
}

}  // namespace vantorra
