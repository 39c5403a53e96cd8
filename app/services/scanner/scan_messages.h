#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantorra {

// Worker -> interface: where the walk stands. At most one per 1500 recorded files.
struct ScanProgress {
    std::int64_t files = 0;  // regular files recorded so far
    std::int64_t dirs = 0;   // folders entered so far, root not counted
    std::int64_t bytes = 0;  // sizes of the files recorded so far
    std::string currentPath;
};

// What a scan enters besides the folder it was asked for.
struct ScanOptions {
    // Folders on another file system than the root's are entered too; otherwise each is kept as
    // an empty folder row and listed in the scan's meta.
    bool crossFileSystems = false;
    // Folders never entered, kept as empty folder rows and listed in the scan's meta. Relative
    // paths are taken from the working folder.
    std::vector<std::string> excluded;
};

// Meta keys of a scan besides the fixed ones: the ids of the folder rows left unscanned,
// decimal, separated by ",". Absent when there are none.
inline constexpr const char* kMetaOtherFileSystemIds = "otherFileSystemIds";
inline constexpr const char* kMetaExcludedIds = "excludedIds";
// The root's allocated bytes (its `node_disk` figure at the end of the scan); absent for scans
// that did not record allocation.
inline constexpr const char* kMetaAllocatedBytes = "allocatedBytes";

// Final message of a scan that was not an error.
struct ScanResult {
    std::string dbPath;
    std::string root;  // as requested
    bool cancelled = false;
};

}  // namespace vantorra
