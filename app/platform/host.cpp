#include "platform/host.h"

#include <cstdlib>

namespace vantorra {

std::string Host::homeDir() {
    // An empty HOME would turn every home-relative place into a path relative to the
    // working directory; treat it like an unset one.
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') return "/";
    return home;
}

OsFamily Host::family() {
#ifdef __APPLE__
    return OsFamily::macos;
#else
    return OsFamily::linux;
#endif
}

OsProfile Host::profile() {
    return OsProfile::forHost(family(), homeDir());
}

}  // namespace vantorra
