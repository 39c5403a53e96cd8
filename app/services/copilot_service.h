#pragma once

#include "models/finding.h"

#include <QDateTime>
#include <string>
#include <vector>

namespace vantorra {

struct CopilotBriefing {
    std::string headline;
    std::string body;

    bool operator==(const CopilotBriefing&) const = default;
};

// Writes the plain-language texts of the cleanup screen without any AI. Deterministic and
// stateless.
class RuleBasedCopilot {
public:
    CopilotBriefing brief(const std::vector<Finding>& findings) const;
    std::string explain(const Finding& finding) const;
    std::string explain(const Finding& finding, const QDateTime& now) const;
    // Bytes of explain()'s text without writing it, its "Last changed …" part at its longest:
    // cheap enough to size a hundred thousand cards.
    std::size_t explanationLength(const Finding& finding) const;
    // One line for each of the four largest findings, largest first, e.g.
    // "🟡 2.1 GB · node_modules · Dev build artifacts — review first".
    std::vector<std::string> summaryLines(const std::vector<Finding>& findings) const;
};

}  // namespace vantorra
