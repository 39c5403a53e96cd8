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

}  // namespace vantorra
