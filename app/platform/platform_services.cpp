/*
 * Fills the empty slots of a service set with the library's own implementations, keeping what the
 * caller supplied; an empty folder picker stays empty.
 */
#include "platform/platform_services.h"

namespace vantorra {

HostServices HostServices::defaults() {
    return HostServices{}.withDefaults();
}

HostServices HostServices::withDefaults() const {
    HostServices s = *this;
    if (!s.credentials) s.credentials = std::make_shared<KeychainCredentialStore>();
    if (!s.appInfo) s.appInfo = std::make_shared<BuildAppInfoService>();
    if (!s.preferences) s.preferences = std::make_shared<QSettingsPreferencesStore>();
    return s;
}

}  // namespace vantorra
