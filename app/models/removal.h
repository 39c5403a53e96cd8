#pragma once

#include "models/quarantine.h"

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// A path a screen offers for removal.
struct RemovalTarget {
    std::string path;  // as the screen knows it (index path or finding path)
    std::int64_t sizeBytes = 0;
    std::optional<QDateTime> lastModified;  // newest modification known; drives the warnings
};

// Outcome of one Trash or permanent-delete run.
struct RemovalResult {
    std::vector<std::string> done;  // canonical paths removed, in processing order
    PathMessages blocked;           // path as passed in → refusal reason
    PathMessages failed;            // canonical path → error text
};

// How far a running removal, restore or emptying has come, for the screens to show.
struct RemovalProgress {
    enum class Kind { moving, restoring, deleting };
    Kind kind = Kind::moving;
    int current = 0;  // the item being worked on, from 1
    int total = 0;
    std::int64_t bytesDone = 0;
    std::int64_t bytesTotal = 0;

    // "Moving 3 of 12 · 1.2 GB of 4.0 GB"; without known sizes the byte part is left out.
    std::string text() const;
    bool operator==(const RemovalProgress&) const = default;
};

}  // namespace vantorra
