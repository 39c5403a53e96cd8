/*
 * Joins a fixed name, the version from buildVersion() and a build number that is "1" unless
 * defined at compile time.
 */
#include "platform/app_info.h"

#include "util/build_info.h"

#ifndef VANTORRA_BUILD_NUMBER
#define VANTORRA_BUILD_NUMBER "1"
#endif

namespace vantorra {

std::optional<AppVersionInfo> BuildAppInfoService::info() {
    return AppVersionInfo{"Vantorra", buildVersion(), VANTORRA_BUILD_NUMBER};
}

}  // namespace vantorra
