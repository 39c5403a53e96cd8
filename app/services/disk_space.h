#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorra {

// Size of the file system holding a path, in bytes.
struct DiskUsage {
    std::int64_t totalBytes = 0;
    std::int64_t usedBytes = 0;
    std::int64_t freeBytes = 0;  // available to the user; may be less than total - used

    bool operator==(const DiskUsage&) const = default;
};

class DiskSpace {
public:
    // Never fails: any failure yields none.
    static std::optional<DiskUsage> forPath(const std::string& path);
    // Reads the output of `df -kP`; the capacity column is found by its pattern, so a
    // file-system name with blanks still parses.
    static std::optional<DiskUsage> parseDfOutput(const std::string& output);

private:
    static std::optional<DiskUsage> _posix(const std::string& path);
};

}  // namespace vantorra
