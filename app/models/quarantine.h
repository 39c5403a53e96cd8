#pragma once

#include "models/finding.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantorra {

// Path → text, in insertion order; setting a path that is already there replaces its text in
// place. Used for refusals, failures and restore problems.
class PathMessages {
public:
    using Entry = std::pair<std::string, std::string>;

    void set(const std::string& path, const std::string& text);
    const std::string* find(const std::string& path) const;
    bool contains(const std::string& path) const { return find(path) != nullptr; }
    bool empty() const { return _entries.empty(); }
    std::size_t size() const { return _entries.size(); }
    const std::vector<Entry>& entries() const { return _entries; }
    auto begin() const { return _entries.begin(); }
    auto end() const { return _entries.end(); }
    bool operator==(const PathMessages&) const = default;

private:
    std::vector<Entry> _entries;
};

// One moved path of a quarantine batch.
struct QuarantineItem {
    std::string originalPath;    // the canonical path it was moved from
    std::string quarantinePath;  // where it lies inside the batch directory
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    ClutterCategory category = ClutterCategory::temp;
    RiskTier tier = RiskTier::review;

    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument when a key is missing or has the wrong type.
    static QuarantineItem fromJson(const nlohmann::ordered_json& object);
    bool operator==(const QuarantineItem&) const = default;
};

// One batch, as held in memory and as stored in its "manifest.json".
struct QuarantineBatch {
    std::string id;
    QDateTime timestamp;  // local time the batch began
    std::string scopeRoot;
    std::string directory;
    std::vector<QuarantineItem> items;
    bool restored = false;

    std::int64_t totalBytes() const;
    std::int64_t totalFiles() const;

    nlohmann::ordered_json toJson() const;
    // Throws std::invalid_argument when the object breaks the manifest's rules.
    static QuarantineBatch fromJson(const nlohmann::ordered_json& object);
    bool operator==(const QuarantineBatch&) const = default;
};

// Result of one quarantine call: the batch just written and, per path not moved, the reason.
// `warnings` names items that were quarantined (their complete copy is in the batch) but whose
// original could not be deleted entirely; what is left there is the user's to look at.
struct QuarantineOutcome {
    QuarantineBatch batch;
    PathMessages errors;
    PathMessages warnings;

    bool hasErrors() const { return !errors.empty(); }
};

}  // namespace vantorra
