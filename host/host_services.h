#pragma once

#include "platform/platform_services.h"

namespace vantorra {

// The platform services the program runs with: the desktop's folder dialog, the keychain, the
// build's version and the QSettings preferences.
HostServices programServices();

}  // namespace vantorra
