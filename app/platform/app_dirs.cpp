/*
 * Builds the directory path from HOME purely as text, without looking at the disk.
 */
#include "platform/app_dirs.h"

#include <cstdlib>

namespace vantorra {

std::string appSupportDir() {
    const char* home = std::getenv("HOME");
    std::string base = (home && *home) ? home : "/";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // An unset or empty HOME counts as "/"; clearing it keeps the result from starting with "//".
    if (base == "/") base.clear();
#ifdef __APPLE__
    return base + "/Library/Application Support/Vantorra";
#else
    return base + "/.local/share/vantorra";
#endif
}

}  // namespace vantorra
