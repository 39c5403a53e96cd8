#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorra {

// Size of the file system holding a path, in bytes.
struct DiskUsage {
    std::int64_t totalBytes = 0;
    std::int64_t usedBytes = 0;
    std::int64_t freeBytes = 0;  // available to the user; may be less than total - used

    bool operator==(const DiskUsage&) const = default;
};

// Bytes on disk that come back on one file system.
struct DiskShare {
    std::string mountPoint;  // the folder the file system is mounted on
    std::int64_t bytes = 0;

    bool operator==(const DiskShare&) const = default;
};

// What removing whole trees would give back on disk: each inode once, and nothing for a file
// that keeps a link outside the trees.
struct FreedOnDisk {
    std::string mountPoint;             // of the first tree; empty when none could be read
    std::vector<std::int64_t> perRoot;  // each tree removed alone
    std::int64_t total = 0;             // all of them removed together
};

class DiskSpace {
public:
    // Never fails: any failure yields none.
    static std::optional<DiskUsage> forPath(const std::string& path);
    // Reads the output of `df -kP`; the capacity column is found by its pattern, so a
    // file-system name with blanks still parses.
    static std::optional<DiskUsage> parseDfOutput(const std::string& output);

    // The folder the file system holding `path` is mounted on: its highest ancestor on the same
    // device. A path that is gone is answered for its nearest existing ancestor.
    static std::optional<std::string> mountPointOf(const std::string& path);
    // Sums each path's bytes by the file system it lies on, disks in order of first appearance.
    // A path that cannot be read is left out.
    static std::vector<DiskShare> sharesByDisk(
        const std::vector<std::pair<std::string, std::int64_t>>& sized);
    // Allocated bytes under each root (not following links, not crossing into other file
    // systems), counted as removing them would free them.
    static FreedOnDisk freedByRemoving(const std::vector<std::string>& roots);

private:
    static std::optional<DiskUsage> _posix(const std::string& path);
};

}  // namespace vantorra
