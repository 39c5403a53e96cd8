#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vantorra {

// Worker -> interface: where detection stands.
struct DetectProgress {
    std::string phase;  // "categories" or "duplicates"
    std::int64_t done = 0;
    std::optional<std::int64_t> total;
    bool operator==(const DetectProgress&) const = default;
};

}  // namespace vantorra
