/*
 * Pins down the fixed tables and small rules around findings: the categories with their order,
 * names and labels, the risk tiers, the age at which a file stops being recent, the ids, and what
 * marks an AI suggestion. Names are checked in both directions, from value to name and back
 * through the parser, so changing one side alone fails here.
 */
#include "models/finding.h"

#include <gtest/gtest.h>

using namespace vantorra;

TEST(ClutterCategory, OrderNamesAndLabels) {
    const std::pair<const char*, const char*> want[] = {
        {"appCache", "App & system caches"},
        {"browserCache", "Browser caches"},
        {"devArtifact", "Dev build artifacts"},
        {"packageCache", "Package-manager caches"},
        {"trash", "Trash"},
        {"logs", "Logs & crash reports"},
        {"temp", "Temporary files"},
        {"oldDownload", "Old large downloads"},
        {"duplicate", "Duplicate files"},
        {"orphaned", "Orphaned app leftovers"},
        {"staleMedia", "Old screenshots & recordings"},
        {"oldLargeFile", "Old large files"},
    };
    const auto& all = allClutterCategories();
    // Stops the test if a category was added or removed without its row, since the loop indexes
    // both tables together.
    ASSERT_EQ(all.size(), std::size(want));
    for (std::size_t i = 0; i < all.size(); ++i) {
        // The position in the list must equal the enum's value, so a new category has to go in the
        // same place in both.
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        EXPECT_EQ(clutterCategoryName(all[i]), want[i].first);
        EXPECT_EQ(clutterCategoryLabel(all[i]), want[i].second);
        EXPECT_EQ(parseClutterCategory(want[i].first), all[i]);
        EXPECT_FALSE(clutterCategoryIcon(all[i]).empty());
    }
    // Parsing heeds case: "appCache" is a name, "AppCache" gives nothing.
    EXPECT_EQ(parseClutterCategory("AppCache"), std::nullopt);
}

TEST(RiskTier, LabelsMarksColours) {
    EXPECT_EQ(riskTierLabel(RiskTier::low), "Safe to reclaim");
    EXPECT_EQ(riskTierLabel(RiskTier::review), "Review first");
    EXPECT_EQ(riskTierMark(RiskTier::low), "🟢");
    EXPECT_EQ(riskTierMark(RiskTier::review), "🟡");
    EXPECT_EQ(riskTierRgb(RiskTier::low), 0x059669u);
    EXPECT_EQ(riskTierRgb(RiskTier::review), 0xE0A100u);
    EXPECT_EQ(parseRiskTier(riskTierName(RiskTier::review)), RiskTier::review);
    EXPECT_EQ(parseRiskTier(riskTierName(RiskTier::low)), RiskTier::low);
}

TEST(Finding, RecentRuleAndHelpers) {
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0));
    const qint64 day = 86400;
    // The limit is 14 days, or 1,209,600 seconds: at exactly that age a file is no longer recent,
    // one second younger it still is.
    EXPECT_FALSE(Finding::isRecent(now.addSecs(-14 * day), now));
    EXPECT_TRUE(Finding::isRecent(now.addSecs(-14 * day + 1), now));
    EXPECT_TRUE(Finding::isRecent(now.addSecs(-(13 * day + 23 * 3600)), now));
    EXPECT_TRUE(Finding::isRecent(now.addSecs(3600), now));  // a time in the future
    // An unknown time counts as not recent.
    EXPECT_FALSE(Finding::isRecent(std::nullopt, now));

    // An empty name falls back to the full path.
    EXPECT_EQ(Finding::displayName("", "/home/bob/x"), "/home/bob/x");
    EXPECT_EQ(Finding::displayName("x", "/home/bob/x"), "x");
    EXPECT_EQ(Finding::detectorId(0), "f-0");
    EXPECT_EQ(Finding::aiId(12), "ai-12");
    EXPECT_EQ(Finding::selectionId(3), "sel-3");

    Finding f;
    EXPECT_FALSE(f.isAiSuggestion());
    // Only the "source" entry decides; setting a category leaves the answer unchanged, and another
    // source turns it back to false.
    f.extra["source"] = "ai";
    f.category = ClutterCategory::trash;
    EXPECT_TRUE(f.isAiSuggestion());
    f.extra["source"] = "detector";
    EXPECT_FALSE(f.isAiSuggestion());
}
