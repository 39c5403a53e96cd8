#pragma once

#include "models/finding.h"

#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// The AI's reply as parsed, before any of it is trusted.
struct AiRanking {
    std::string id;  // as the AI wrote it; never empty
    std::string reason;
    bool operator==(const AiRanking&) const = default;
};

struct AiCandidate {
    std::string path;  // trimmed; never empty
    std::string reason;
    bool operator==(const AiCandidate&) const = default;
};

struct AiAdvice {
    std::string summary;
    std::vector<AiRanking> ranking;
    std::vector<AiCandidate> candidates;
    bool operator==(const AiAdvice&) const = default;
};

// The gated outcome of one advice run.
struct RankedFinding {
    Finding finding;
    std::optional<std::string> reason;  // nothing for a finding the AI did not rank
    bool operator==(const RankedFinding&) const = default;
};

struct BlockedSuggestion {
    std::string path;
    std::string reason;
    bool operator==(const BlockedSuggestion&) const = default;
};

struct AiResult {
    std::string summary;
    std::vector<RankedFinding> ranked;
    std::vector<Finding> added;
    std::vector<BlockedSuggestion> blocked;

    bool hasBlocked() const { return !blocked.empty(); }
    bool operator==(const AiResult&) const = default;
};

}  // namespace vantorra
