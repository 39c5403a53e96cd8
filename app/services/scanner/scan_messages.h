#pragma once

#include <cstdint>
#include <string>

namespace vantorra {

// Worker -> interface: where the walk stands. At most one per 1500 recorded files.
struct ScanProgress {
    std::int64_t files = 0;  // regular files recorded so far
    std::int64_t dirs = 0;   // folders entered so far, root not counted
    std::int64_t bytes = 0;  // sizes of the files recorded so far
    std::string currentPath;
};

// Final message of a scan that was not an error.
struct ScanResult {
    std::string dbPath;
    std::string root;  // as requested
    bool cancelled = false;
};

}  // namespace vantorra
