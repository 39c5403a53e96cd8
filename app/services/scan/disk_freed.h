#pragma once

#include "services/scan/scan_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// What removing a set of entries gives back on disk: their allocated bytes, each inode once,
// and nothing for a hard-linked file while one of its links outside the set remains (inside
// the scan or not: the link count is the file system's). Reads the scan's hard links once.
class DiskFreed {
public:
    explicit DiskFreed(ScanStore& store);

    // None when the scan kept no allocated sizes or a path is not in it.
    std::optional<std::int64_t> of(const std::vector<std::string>& paths) const;
    std::optional<std::int64_t> of(const std::vector<const std::string*>& paths) const;
    // Each entry's figure as if it were removed alone, in the order given: `of({path})` for
    // every path, looked up in path order so the index is read in one sweep.
    std::vector<std::optional<std::int64_t>> eachAlone(const std::vector<std::string>& paths) const;
    std::vector<std::optional<std::int64_t>> eachAlone(
        const std::vector<const std::string*>& paths) const;
    // As `eachAlone`, where a figure already read from the scan (the entry's own row) is given:
    // only the paths without one are looked up.
    std::vector<std::optional<std::int64_t>> eachAlone(
        const std::vector<const std::string*>& paths,
        const std::vector<std::optional<std::int64_t>>& stored) const;

private:
    // The entry's stored figure less the files it holds that keep a link elsewhere.
    std::int64_t _alone(const std::string& path, std::int64_t stored) const;

    ScanStore& _store;
    bool _known = false;
    std::vector<ScanStore::HardLink> _links;  // by path
};

}  // namespace vantorra
