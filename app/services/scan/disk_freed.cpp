#include "services/scan/disk_freed.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace vantorra {

DiskFreed::DiskFreed(ScanStore& store) : _store(store), _known(store.hasDiskSizes()) {
    if (_known) _links = store.hardLinks();
}

std::optional<std::int64_t> DiskFreed::of(const std::vector<std::string>& paths) const {
    if (!_known) return std::nullopt;
    std::int64_t total = 0;
    struct Inode {
        std::int64_t bytes = 0, nlink = 0, counted = 0;
        std::set<std::int64_t> rows;  // its links inside the set
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Inode> inodes;
    for (const auto& path : paths) {
        const auto bytes = _store.diskBytesOf(path);
        if (!bytes) return std::nullopt;
        total += *bytes;
        // The entry itself, then everything beneath it: paths starting with its prefix.
        std::string below = path;
        while (!below.empty() && below.back() == '/') below.pop_back();
        below += '/';
        std::set<std::pair<std::int64_t, std::int64_t>> seenHere;
        auto visit = [&](const ScanStore::HardLink& l) {
            Inode& in = inodes[{l.dev, l.ino}];
            in.bytes = l.diskBytes;
            in.nlink = l.nlink;
            in.rows.insert(l.id);
            if (seenHere.insert({l.dev, l.ino}).second) in.counted += 1;  // once per entry total
        };
        const auto byPath = [](const ScanStore::HardLink& l, const std::string& p) {
            return l.path < p;
        };
        auto it = std::lower_bound(_links.begin(), _links.end(), path, byPath);
        if (it != _links.end() && it->path == path) visit(*it);
        for (it = std::lower_bound(_links.begin(), _links.end(), below, byPath);
             it != _links.end() && it->path.compare(0, below.size(), below) == 0; ++it)
            visit(*it);
    }
    // Each entry's total holds an inode once; the set frees it once, and only with all its links.
    for (const auto& [key, in] : inodes) {
        const bool allLinks = static_cast<std::int64_t>(in.rows.size()) >= in.nlink;
        total -= in.bytes * (in.counted - (allLinks ? 1 : 0));
    }
    return std::max<std::int64_t>(total, 0);
}

}  // namespace vantorra
