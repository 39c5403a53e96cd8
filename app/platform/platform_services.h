#pragma once

#include "platform/app_info.h"
#include "platform/credential_store.h"
#include "platform/folder_picker.h"
#include "platform/preferences_store.h"

#include <memory>

namespace vantorra {

// The platform services the library runs with, as one value built in `main` and handed down to
// what needs it. Tests hand in fakes the same way.
struct HostServices {
    std::shared_ptr<FolderPicker> folderPicker;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<AppInfoService> appInfo;
    std::shared_ptr<PreferencesStore> preferences;

    // The real services the library can provide itself: the keychain, the user's QSettings
    // preferences and the build's version. No folder picker: that one needs Widgets.
    static HostServices defaults();
    // This value with every empty service the library can provide set to its default.
    HostServices withDefaults() const;
};

}  // namespace vantorra
