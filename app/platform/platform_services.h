#pragma once

#include "platform/app_info.h"
#include "platform/credential_store.h"
#include "platform/folder_picker.h"
#include "platform/preferences_store.h"

#include <memory>

namespace vantorra {

// The platform services the host runs the library with, as one value built in `main`.
struct HostServices {
    std::shared_ptr<FolderPicker> folderPicker;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<AppInfoService> appInfo;
    std::shared_ptr<PreferencesStore> preferences;
};

// The platform services the library calls. The host installs its HostServices before the
// library starts; services the core can provide itself (keychain, preferences, version) default
// to their real implementation on first use; the folder picker has no default (it needs
// Widgets). Tests register fakes here, e.g. a credential store that fails on demand.
class PlatformServices {
public:
    // Makes every service in `services` the library's; an empty one keeps its default.
    static void install(const HostServices& services);

    static std::shared_ptr<CredentialStore> credentialStore();
    static std::shared_ptr<PreferencesStore> preferences();
    static std::shared_ptr<AppInfoService> appInfo();
    static std::shared_ptr<FolderPicker> folderPicker();  // null until registered

    static void registerCredentialStore(std::shared_ptr<CredentialStore> s);
    static void registerPreferences(std::shared_ptr<PreferencesStore> s);
    static void registerAppInfo(std::shared_ptr<AppInfoService> s);
    static void registerFolderPicker(std::shared_ptr<FolderPicker> s);

    // Forgets every registration; the defaults come back on next use.
    static void reset();
};

}  // namespace vantorra
