#pragma once

#include <string>

namespace vantorra {

// The platform's application-support directory for this program, derived from HOME
// alone (HOME is the only environment variable the program reads):
// macOS "~/Library/Application Support/Vantorra", elsewhere "~/.local/share/vantorra".
// Not created by this call.
std::string appSupportDir();

}  // namespace vantorra
