/*
 * Holds the texts and rules that describe a finding: category names, labels and icons, risk tier
 * wording and colours, and the tests for recent and AI-suggested items. The category functions
 * read one table, so the name written for a category and the name parsed back cannot drift apart.
 * Nothing here changes a finding; filtering builds a new list or shares the old one.
 */
#include "models/finding.h"

#include <algorithm>

namespace vantorra {

namespace {

struct CategoryInfo {
    ClutterCategory category;
    const char* name;
    const char* label;
    const char* icon;
};

// A new category needs a row here, or it is missing from allClutterCategories and its name cannot
// be parsed. Keep the rows in enum order, since the list of all categories copies the row order.
const CategoryInfo kCategories[] = {
    {ClutterCategory::appCache, "appCache", "App & system caches", "bolt"},
    {ClutterCategory::browserCache, "browserCache", "Browser caches", "globe"},
    {ClutterCategory::devArtifact, "devArtifact", "Dev build artifacts", "terminal"},
    {ClutterCategory::packageCache, "packageCache", "Package-manager caches", "package"},
    {ClutterCategory::trash, "trash", "Trash", "trash-outline"},
    {ClutterCategory::logs, "logs", "Logs & crash reports", "document-outline"},
    {ClutterCategory::temp, "temp", "Temporary files", "hourglass-empty"},
    {ClutterCategory::oldDownload, "oldDownload", "Old large downloads", "download"},
    {ClutterCategory::duplicate, "duplicate", "Duplicate files", "copies"},
    {ClutterCategory::orphaned, "orphaned", "Orphaned app leftovers", "broken-link"},
    {ClutterCategory::staleMedia, "staleMedia", "Old screenshots & recordings", "photos-outline"},
    {ClutterCategory::oldLargeFile, "oldLargeFile", "Old large files", "hourglass-running"},
};

const CategoryInfo& info(ClutterCategory c) {
    for (const auto& i : kCategories)
        if (i.category == c) return i;
    // A value without a row gets the appCache texts, so the reference returned is valid for every
    // input.
    return kCategories[0];
}

}  // namespace

const std::vector<ClutterCategory>& allClutterCategories() {
    static const std::vector<ClutterCategory> all = [] {
        std::vector<ClutterCategory> v;
        for (const auto& i : kCategories) v.push_back(i.category);
        return v;
    }();
    return all;
}

std::string clutterCategoryName(ClutterCategory category) {
    return info(category).name;
}

// The match is exact and case-sensitive: "logs" parses, "Logs" and the label text give nullopt.
std::optional<ClutterCategory> parseClutterCategory(const std::string& name) {
    for (const auto& i : kCategories)
        if (name == i.name) return i.category;
    return std::nullopt;
}

std::string clutterCategoryLabel(ClutterCategory category) {
    return info(category).label;
}

std::string clutterCategoryIcon(ClutterCategory category) {
    return info(category).icon;
}

// Only low is tested for here and in the label, mark and colour, so any other value reads as the
// more careful review tier.
std::string riskTierName(RiskTier tier) {
    return tier == RiskTier::low ? "low" : "review";
}

std::optional<RiskTier> parseRiskTier(const std::string& name) {
    if (name == "low") return RiskTier::low;
    if (name == "review") return RiskTier::review;
    return std::nullopt;
}

std::string riskTierLabel(RiskTier tier) {
    return tier == RiskTier::low ? "Safe to reclaim" : "Review first";
}

std::string riskTierMark(RiskTier tier) {
    return tier == RiskTier::low ? "🟢" : "🟡";
}

std::uint32_t riskTierRgb(RiskTier tier) {
    return tier == RiskTier::low ? 0x059669 : 0xE0A100;
}

bool Finding::isAiSuggestion() const {
    const auto it = extra.find("source");
    return it != extra.end() && it->second == "ai";
}

// The first pass only looks, so a list without AI suggestions costs no copy and keeps its pointer.
// Otherwise the remaining findings are copied into a new list and the input stays as it was.
std::shared_ptr<const std::vector<Finding>> withoutAiSuggestions(
    const std::shared_ptr<const std::vector<Finding>>& findings) {
    if (!findings) return nullptr;
    if (std::none_of(findings->begin(), findings->end(),
                     [](const Finding& f) { return f.isAiSuggestion(); }))
        return findings;
    std::vector<Finding> out;
    for (const auto& f : *findings)
        if (!f.isAiSuggestion()) out.push_back(f);
    return std::make_shared<const std::vector<Finding>>(std::move(out));
}

bool Finding::isRecent(const std::optional<QDateTime>& lastModified, const QDateTime& now) {
    if (!lastModified || !lastModified->isValid()) return false;
    // The limit is 14 × 86400000 = 1209600000 ms; an item exactly that old is not recent, and one
    // dated in the future gives a negative difference and is. The 64-bit product matters if the
    // limit grows: 25 days would overflow a 32-bit int.
    return lastModified->msecsTo(now) < std::int64_t{kRecentDays} * 86400000;
}

std::string Finding::displayName(const std::string& name, const std::string& path) {
    return name.empty() ? path : name;
}

}  // namespace vantorra
