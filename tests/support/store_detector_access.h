#pragma once

#include "services/scan/detect_over_store.h"

#include <string>
#include <vector>

namespace vantorra::test {

// The detector's nesting clean-up and name helper, pinned on their own.
struct StoreDetectorAccess {
    static std::vector<Finding> dedupeNested(const std::vector<Finding>& findings,
                                             const OsProfile& profile) {
        return detail::StoreDetector::_dedupeNested(findings, profile);
    }
    static std::string basename(const std::string& path, const std::string& sep) {
        return detail::StoreDetector::_basename(path, sep);
    }
};

}  // namespace vantorra::test
