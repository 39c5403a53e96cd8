#include "services/copilot_service.h"

#include <gtest/gtest.h>

using namespace vantorra;

namespace {

Finding finding(const std::string& name, RiskTier tier, std::int64_t bytes,
                ClutterCategory category = ClutterCategory::appCache, bool recent = false) {
    Finding f;
    f.id = "f-" + name;
    f.path = "/home/bob/" + name;
    f.name = name;
    f.tier = tier;
    f.sizeBytes = bytes;
    f.fileCount = 1;
    f.category = category;
    f.containsRecentFiles = recent;
    f.description = "Description of " + name + ".";
    return f;
}

}  // namespace

TEST(RuleBasedCopilot, BriefTexts) {
    const RuleBasedCopilot c;
    struct Case {
        std::vector<Finding> findings;
        CopilotBriefing want;
    };
    const Case cases[] = {
        {{},
         {"Nothing to reclaim right now",
          "I scanned for caches, build artifacts, trash and duplicates and found nothing clearly "
          "safe to remove. Your disk is already tidy."}},
        {{finding("a", RiskTier::low, 1500000)},
         {"Up to 1.5 MB looks reclaimable",
          "I pre-selected 1 item worth 1.5 MB that are safe to reclaim right now (caches, trash, "
          "temp files — all rebuilt on demand). "}},
        {{finding("a", RiskTier::review, 2000000000)},
         {"Up to 2.0 GB looks reclaimable",
          "I found no auto-safe items. 1 more item (2.0 GB) need your review before I touch them "
          "— nothing there is pre-selected."}},
        {{finding("a", RiskTier::low, 600),
          finding("b", RiskTier::low, 900, ClutterCategory::trash, true),
          finding("c", RiskTier::review, 250000000), finding("d", RiskTier::review, 1)},
         {"Up to 250 MB looks reclaimable",
          "I pre-selected 2 items worth 2 KB that are safe to reclaim right now (caches, trash, "
          "temp files — all rebuilt on demand). 2 more items (250 MB) need your review before I "
          "touch them — nothing there is pre-selected."}},
    };
    for (const auto& k : cases) EXPECT_EQ(c.brief(k.findings), k.want) << k.want.body;
}

TEST(RuleBasedCopilot, Explain) {
    const RuleBasedCopilot c;
    const QDateTime now(QDate(2025, 3, 7), QTime(12, 0));
    auto low = finding("a", RiskTier::low, 1);
    EXPECT_EQ(c.explain(low, now), "Description of a.");
    low.lastModified = now.addDays(-40);
    EXPECT_EQ(c.explain(low, now), "Description of a. Last changed 1mo ago.");

    auto review = finding("b", RiskTier::review, 1);
    EXPECT_EQ(c.explain(review, now),
              "Description of b. This is a review-tier item, so it is never pre-selected — you "
              "decide.");
    review.containsRecentFiles = true;
    review.lastModified = now.addSecs(-3 * 3600);
    EXPECT_EQ(c.explain(review, now),
              "Description of b. Heads up: this contains files modified in the last 14 days, so I "
              "left it unchecked. Confirm you don't need them before reclaiming. Last changed 3h "
              "ago.");
}

TEST(RuleBasedCopilot, SummaryLinesOfTheFourLargest) {
    const RuleBasedCopilot c;
    const std::vector<Finding> findings = {
        finding("small", RiskTier::low, 10),
        finding("node_modules", RiskTier::review, 2100000000, ClutterCategory::devArtifact),
        finding("Caches", RiskTier::low, 5000000, ClutterCategory::appCache, true),
        finding("pip", RiskTier::low, 999, ClutterCategory::packageCache),
        finding("tie", RiskTier::low, 999, ClutterCategory::temp),
        finding("big.iso", RiskTier::review, 700000000, ClutterCategory::oldDownload, true),
    };
    EXPECT_EQ(
        c.summaryLines(findings),
        (std::vector<std::string>{
            "🟡 2.1 GB · node_modules · Dev build artifacts — review first",
            "🟡 700 MB · big.iso · Old large downloads — review first (has recent files)",
            "🟢 5.0 MB · Caches · App & system caches (has recent files)",
            "🟢 999 B · pip · Package-manager caches",
        }));
    EXPECT_TRUE(c.summaryLines({}).empty());
}
