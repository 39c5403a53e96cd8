/*
 * Works out how many bytes on disk come free when scanned entries are removed, for a set together
 * or for each entry alone. Both start from the allocated figures the store holds per path, then
 * correct them for hard links, whose blocks go only with the last link. The links are read once at
 * construction and searched by binary search, so they must be in byte order of path. The store is
 * kept by reference and must outlive the object.
 */
#include "services/scan/disk_freed.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace vantorra {

namespace {
// What every path beneath an entry starts with.
std::string prefixBelow(const std::string& path) {
    // Trailing slashes go first so that "/a" and "/a/" both give "/a/", and the root gives "/".
    // The closing slash keeps "/ab" from counting as beneath "/a".
    std::string below = path;
    while (!below.empty() && below.back() == '/') below.pop_back();
    return below + '/';
}

// The paths in byte order, as the path index holds them.
std::vector<const std::string*> inPathOrder(std::vector<const std::string*> sorted) {
    std::sort(sorted.begin(), sorted.end(),
              [](const std::string* a, const std::string* b) { return *a < *b; });
    return sorted;
}
}  // namespace

DiskFreed::DiskFreed(ScanStore& store) : _store(store), _known(store.hasDiskSizes()) {
    // Without allocated sizes the links stay unread, since the queries then return no figures
    // before looking at them.
    if (_known) _links = store.hardLinks();
}

std::optional<std::int64_t> DiskFreed::of(const std::vector<std::string>& paths) const {
    std::vector<const std::string*> each;
    each.reserve(paths.size());
    for (const auto& p : paths) each.push_back(&p);
    return of(each);
}

std::optional<std::int64_t> DiskFreed::of(const std::vector<const std::string*>& paths) const {
    if (!_known) return std::nullopt;
    std::int64_t total = 0;
    struct Inode {
        std::int64_t bytes = 0, nlink = 0, counted = 0;
        std::set<std::int64_t> rows;  // its links inside the set
    };
    std::map<std::pair<std::int64_t, std::int64_t>, Inode> inodes;
    const auto figures = _store.diskBytesOfEach(inPathOrder(paths));
    // One missing figure voids the whole answer, as a partial sum would pass for the full one.
    if (std::any_of(figures.begin(), figures.end(), [](const auto& f) { return !f; }))
        return std::nullopt;
    for (const auto& f : figures) total += *f;
    for (const std::string* each : paths) {
        const std::string& path = *each;
        // The entry itself, then everything beneath it: paths starting with its prefix.
        const std::string below = prefixBelow(path);
        std::set<std::pair<std::int64_t, std::int64_t>> seenHere;
        auto visit = [&](const ScanStore::HardLink& l) {
            Inode& in = inodes[{l.dev, l.ino}];
            in.bytes = l.diskBytes;
            in.nlink = l.nlink;
            // Row ids, not a counter: a link reached through two overlapping entries is still one
            // link.
            in.rows.insert(l.id);
            if (seenHere.insert({l.dev, l.ino}).second) in.counted += 1;  // once per entry total
        };
        const auto byPath = [](const ScanStore::HardLink& l, const std::string& p) {
            return l.path < p;
        };
        // The entry and its contents need separate searches because they need not be neighbours:
        // "/a-b" sorts between "/a" and "/a/x", as '-' comes before '/'.
        auto it = std::lower_bound(_links.begin(), _links.end(), path, byPath);
        if (it != _links.end() && it->path == path) visit(*it);
        for (it = std::lower_bound(_links.begin(), _links.end(), below, byPath);
             it != _links.end() && it->path.compare(0, below.size(), below) == 0; ++it)
            visit(*it);
    }
    // Each entry's total holds an inode once; the set frees it once, and only with all its links.
    for (const auto& [key, in] : inodes) {
        // For a 100-byte inode with two links, one in each of two entries, the sum holds 200 and
        // counted is 2; both links are present, so 100 is taken off and 100 remains. With only one
        // of those entries given, counted is 1 and the full 100 is taken off.
        const bool allLinks = static_cast<std::int64_t>(in.rows.size()) >= in.nlink;
        total -= in.bytes * (in.counted - (allLinks ? 1 : 0));
    }
    return std::max<std::int64_t>(total, 0);
}

std::vector<std::optional<std::int64_t>> DiskFreed::eachAlone(
    const std::vector<std::string>& paths) const {
    std::vector<const std::string*> each;
    each.reserve(paths.size());
    for (const auto& p : paths) each.push_back(&p);
    return eachAlone(each);
}

std::vector<std::optional<std::int64_t>> DiskFreed::eachAlone(
    const std::vector<const std::string*>& paths) const {
    return eachAlone(paths, std::vector<std::optional<std::int64_t>>(paths.size()));
}

std::vector<std::optional<std::int64_t>> DiskFreed::eachAlone(
    const std::vector<const std::string*>& paths,
    const std::vector<std::optional<std::int64_t>>& stored) const {
    std::vector<std::optional<std::int64_t>> out(paths.size());
    if (!_known) return out;
    std::vector<std::uint32_t> order;
    // A missing or too short stored list simply means a lookup for those paths.
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (i >= stored.size() || !stored[i]) order.push_back(static_cast<std::uint32_t>(i));
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return *paths[a] < *paths[b]; });
    std::vector<const std::string*> sorted;
    sorted.reserve(order.size());
    for (const auto i : order) sorted.push_back(paths[i]);
    const auto figures = _store.diskBytesOfEach(sorted);
    // The figures come back in sorted order; order[k] leads each to its caller's position.
    for (std::size_t k = 0; k < order.size(); ++k) out[order[k]] = figures[k];
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Stored figures get the same hard link correction as looked-up ones, so they must be
        // passed in uncorrected.
        if (i < stored.size() && stored[i]) out[i] = stored[i];
        if (out[i]) out[i] = _alone(*paths[i], *out[i]);
    }
    return out;
}

std::int64_t DiskFreed::_alone(const std::string& path, std::int64_t stored) const {
    if (_links.empty()) return std::max<std::int64_t>(stored, 0);
    const auto byPath = [](const ScanStore::HardLink& l, const std::string& p) {
        return l.path < p;
    };
    std::vector<const ScanStore::HardLink*> inside;  // the links within the entry
    auto it = std::lower_bound(_links.begin(), _links.end(), path, byPath);
    if (it != _links.end() && it->path == path) inside.push_back(&*it);
    const std::string below = prefixBelow(path);
    for (it = std::lower_bound(_links.begin(), _links.end(), below, byPath);
         it != _links.end() && it->path.compare(0, below.size(), below) == 0; ++it)
        inside.push_back(&*it);
    // By inode; the blocks of one with a link outside the entry stay on disk.
    std::stable_sort(inside.begin(), inside.end(), [](const auto* a, const auto* b) {
        return std::pair(a->dev, a->ino) < std::pair(b->dev, b->ino);
    });
    std::int64_t bytes = stored;
    for (std::size_t a = 0, b = 0; a < inside.size(); a = b) {
        while (b < inside.size() && inside[b]->dev == inside[a]->dev &&
               inside[b]->ino == inside[a]->ino)
            ++b;
        const ScanStore::HardLink& last = *inside[b - 1];
        // The stored figure holds an inode once however many links lie inside, so it is taken off
        // at most once. With 500 stored and a 100-byte inode of three links, two of them inside,
        // 400 is left; with all three inside, 500 stays.
        if (static_cast<std::int64_t>(b - a) < last.nlink) bytes -= last.diskBytes;
    }
    return std::max<std::int64_t>(bytes, 0);
}

}  // namespace vantorra
