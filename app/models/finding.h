#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

// Why an item is proposed. The order is the display order of the cleanup screen's groups;
// member names are persisted as text.
enum class ClutterCategory {
    appCache,
    browserCache,
    devArtifact,
    packageCache,
    trash,
    logs,
    temp,
    oldDownload,
    duplicate,
    orphaned,
    staleMedia,
    oldLargeFile,
};

// Every category, in order.
const std::vector<ClutterCategory>& allClutterCategories();
// The member name, e.g. "appCache".
std::string clutterCategoryName(ClutterCategory category);
std::optional<ClutterCategory> parseClutterCategory(const std::string& name);
// The display label, e.g. "App & system caches".
std::string clutterCategoryLabel(ClutterCategory category);
// A symbolic name for the category's icon ("bolt", "globe", ...); screens map it to a glyph.
std::string clutterCategoryIcon(ClutterCategory category);

// How much care removal needs.
enum class RiskTier { low, review };

std::string riskTierName(RiskTier tier);
std::optional<RiskTier> parseRiskTier(const std::string& name);
// "Safe to reclaim" or "Review first".
std::string riskTierLabel(RiskTier tier);
// "🟢" or "🟡".
std::string riskTierMark(RiskTier tier);
// Opaque RGB: green 0x059669 or amber 0xE0A100.
std::uint32_t riskTierRgb(RiskTier tier);

// One reclaimable item. Immutable once made; `path` is always the canonical path of an
// allowed Safety Engine verdict.
struct Finding {
    // Items modified less than this many whole days ago count as recent.
    static constexpr int kRecentDays = 14;

    std::string id;
    ClutterCategory category = ClutterCategory::temp;
    std::string path;
    std::string name;
    std::int64_t sizeBytes = 0;
    std::int64_t fileCount = 0;
    RiskTier tier = RiskTier::review;
    std::string description;
    std::optional<QDateTime> lastModified;
    bool containsRecentFiles = false;
    std::map<std::string, std::string> extra;
    // What removing it alone gives back on disk: allocated bytes, each inode once, 0 for a
    // hard-linked file whose other links stay. Set by detection; none when not known.
    std::optional<std::int64_t> diskBytes;

    // extra maps "source" to "ai".
    bool isAiSuggestion() const;

    // The recent rule: known and less than 14 whole days before `now` (a later time counts).
    static bool isRecent(const std::optional<QDateTime>& lastModified, const QDateTime& now);
    // The entry's name, or its path when the name is empty.
    static std::string displayName(const std::string& name, const std::string& path);

    // Ids carry their origin: "f-" detector, "ai-" AI suggestion, "sel-" manual selection.
    static std::string detectorId(std::int64_t n) { return "f-" + std::to_string(n); }
    static std::string aiId(std::int64_t n) { return "ai-" + std::to_string(n); }
    static std::string selectionId(std::int64_t n) { return "sel-" + std::to_string(n); }

    bool operator==(const Finding&) const = default;
};

// The findings without AI suggestions, in their order: the same list, shared, when it holds
// none; null for null.
std::shared_ptr<const std::vector<Finding>> withoutAiSuggestions(
    const std::shared_ptr<const std::vector<Finding>>& findings);

}  // namespace vantorra
