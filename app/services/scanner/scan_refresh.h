#pragma once

#include "services/scanner/scan_messages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// What refreshing one entry of an index did.
struct RefreshOutcome {
    enum class Status : std::uint8_t {
        refreshed,  // rescanned; its rows replaced (or, new to the index, inserted)
        removed,    // gone from the disk: its rows left the index
        refused,    // nothing changed; `message` says why
    };
    Status status = Status::refused;
    std::string path;  // as the index holds it
    std::string message;
    std::int64_t rowsRemoved = 0;
    std::int64_t rowsWritten = 0;
    // The entry's totals after the refresh (0 when removed).
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    std::int64_t dirCount = 0;
    std::int64_t skipped = 0;
};

// Meta key: how many refreshes changed the index. Their new rows take ids after all others, so
// ids no longer list a folder's contents together; readers that relied on it walk the tree.
inline constexpr const char* kMetaRefreshCount = "refreshCount";

// Refusals, as shown and printed.
inline constexpr const char* kRefreshImported = "An imported scan cannot be refreshed";
inline constexpr const char* kRefreshOutside = "Not inside the scanned folder";
inline constexpr const char* kRefreshNotIndexed = "Not in the index";
inline constexpr const char* kRefreshUnscanned = "This folder is not scanned";

// Rescans one entry of the index at `dbPath` with the scan's own walk and writer, in one
// transaction: its old rows (the entry and everything beneath it) are replaced by what the disk
// holds now, the ids of other rows stay, and every ancestor's totals move by the difference.
// Time goes with the entry's size, not the index's. An entry missing from the index is
// inserted when its folder is indexed; one missing from the disk leaves the index. Folders the
// scan kept unscanned stay so, as do those beneath the entry; `options` says whether other file
// systems are entered and which further folders are not. Refusals are values; SQLite failures
// throw std::runtime_error (and change nothing).
RefreshOutcome refreshPath(const std::string& dbPath, const std::string& path,
                           const ScanOptions& options = {});

// Puts paths that came back onto the disk (a restored batch) into the index at `dbPath`: each
// path under the scanned folder is refreshed from its nearest entry the index still holds
// (itself, or the topmost of its missing folders), so whole restored trees come back at once.
// Paths outside the scanned folder are passed by. One outcome per refresh done.
std::vector<RefreshOutcome> refreshRestored(const std::string& dbPath,
                                            const std::vector<std::string>& paths,
                                            const ScanOptions& options = {});

}  // namespace vantorra
