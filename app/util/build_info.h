#pragma once

#include <string>

namespace vantorra {

// The version the build was configured with, for "About", logs and the CLI.
std::string buildVersion();

}  // namespace vantorra
