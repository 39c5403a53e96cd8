#pragma once

#include <string>

namespace vantorra {

// Facts about the machine the program runs on.
class Host {
public:
    // The environment variable "HOME"; "/" when it is unset or empty.
    static std::string homeDir();
};

}  // namespace vantorra
