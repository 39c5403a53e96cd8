#pragma once

#include "services/scanner/scanner.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct stat;

namespace vantorra::detail {

// Thrown out of the walk once the stop flag is seen.
struct ScanCancelled {};

struct WalkTotals {
    std::int64_t files = 0;
    std::int64_t dirs = 0;  // root not counted
    std::int64_t bytes = 0;
    std::int64_t diskBytes = 0;  // allocated, each inode once
    std::int64_t skipped = 0;
    std::vector<std::int64_t> otherFileSystemIds;  // folder rows on another file system
    std::vector<std::int64_t> excludedIds;         // folder rows excluded by the options
};

// Threads reading folders by default: more than the cores, since on a cold cache most of them
// wait on the disk with a request in flight; on a warm cache the extra ones cost nothing
// measurable.
int defaultWalkers();
// A file's or link's allocated bytes; device, inode and link count for a hard-linked file.
NodeDisk diskOf(const struct stat& st);

// Where a walk's rows go in an index that already holds others (a refresh): the walked
// folder's own row keeps `rootId`, `rootParentId` and `rootName`, and everything beneath it
// takes ids from `firstId` on.
struct WalkPlacement {
    std::int64_t rootId = 0;
    std::int64_t rootParentId = 0;  // 0: none
    std::string rootName;
    std::int64_t firstId = 0;
};

struct WalkOptions {
    int walkers = defaultWalkers();  // threads reading folders; rows and ids do not depend on it
    ScanOptions scan;
    std::optional<WalkPlacement> placement;  // none: a whole scan, the root taking id 1
};

// Tests only: called with each folder's descriptor between listing it and reading its entries'
// status, so a test can make an entry vanish at exactly that moment.
extern void (*afterListingHook)(int dirFd);

// True when `root` names an existing folder (a link to one counts).
bool isExistingFolder(const std::string& root);

// Walks `root` into `writer`: ids in walk order (a folder before anything inside it), entries of a
// folder in byte order of their names, a folder's row after everything inside it, the root's row
// last. Only file-system errors are counted and skipped; others are thrown.
WalkTotals walkTree(const std::string& root, ScanDbWriter& writer, const std::atomic<bool>& stop,
                    const std::function<void(const ScanProgress&)>& onProgress,
                    const WalkOptions& options = {});

}  // namespace vantorra::detail
