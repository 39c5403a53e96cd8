#pragma once

#include "models/os_profile.h"

#include <string>

namespace vantorra {

// Facts about the machine the program runs on.
class Host {
public:
    // The environment variable "HOME"; "/" when it is unset or empty.
    static std::string homeDir();
    // The family of the running system: macos on macOS, linux elsewhere.
    static OsFamily family();
    // The profile of the running system for homeDir(). Linux gets the Linux profile: the
    // macOS lists would leave ~/.ssh, ~/.config and /etc unprotected there.
    static OsProfile profile();
};

}  // namespace vantorra
