#pragma once

#include "models/finding.h"
#include "models/quarantine.h"
#include "services/safety_engine.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// What the scan index knows about a selected path.
struct SelectedNode {
    std::string name;
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 1;
};

struct SelectionFindings {
    std::vector<Finding> findings;  // ad-hoc "sel-{k}" findings for the allowed paths
    PathMessages refusals;          // path as passed in → the verdict's reason
};

// Turns paths ticked in the size list into findings for the quarantine: each path is judged
// within `scope`, refusals are logged ("Quarantine blocked: {reason}") and collected, and every
// allowed path becomes a finding on its canonical path, sized from `lookup` (tried with the path
// as passed in, then with the canonical path).
SelectionFindings selectionFindings(
    const SafetyEngine& engine, const std::string& scope, const std::vector<std::string>& paths,
    const std::function<std::optional<SelectedNode>(const std::string&)>& lookup);

}  // namespace vantorra
