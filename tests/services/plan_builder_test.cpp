/*
 * Checks how findings become a delete plan: which ones start ticked, what the totals count, where
 * the ceiling lies and who keeps findings and items alive. The plans come from a builder whose
 * safety engine uses a Linux profile, with /home/bob as the scope. Items are held by shared
 * pointer, so a test can tick them through a const plan, and the counts, totals and approvals then
 * follow the items' current state.
 */
#include "services/plan_builder.h"

#include <gtest/gtest.h>

using namespace vantorra;

namespace {

Finding finding(const std::string& id, const std::string& path, RiskTier tier,
                std::int64_t bytes = 100, std::int64_t files = 1, bool recent = false) {
    Finding f;
    f.id = id;
    f.path = path;
    // The name is whatever follows the last slash: "/home/bob/.cache/pip" gives "pip". A path
    // without a slash is kept whole, since npos + 1 wraps to 0.
    f.name = path.substr(path.rfind('/') + 1);
    f.tier = tier;
    f.sizeBytes = bytes;
    f.fileCount = files;
    f.containsRecentFiles = recent;
    return f;
}

// The home is passed in, so paths are judged against /home/bob whoever runs the tests.
PlanBuilder builder() {
    return PlanBuilder(SafetyEngine(OsProfile::linux("/home/bob")));
}

}  // namespace

TEST(DeletePlan, EmptyPlan) {
    const auto plan = builder().build({}, "/home/bob");
    EXPECT_TRUE(plan.items().empty());
    EXPECT_EQ(plan.selectedCount(), 0);
    EXPECT_EQ(plan.totalBytes(), 0);
    EXPECT_EQ(plan.totalFiles(), 0);
    EXPECT_FALSE(plan.hasRecentFiles());
    EXPECT_FALSE(plan.hasReviewTier());
    EXPECT_FALSE(plan.exceedsCeiling());
    EXPECT_TRUE(DeletePlan().approvedFindings().empty());
}

TEST(PlanBuilder, SharedFindingsAreNotCopiedAndLiveAsLongAsAnItem) {
    auto findings = std::make_shared<const std::vector<Finding>>(
        std::vector<Finding>{finding("f-0", "/home/bob/.cache/pip", RiskTier::low),
                             finding("f-1", "/home/bob/Downloads/big.iso", RiskTier::review)});
    // Addresses are compared below because comparing values would also succeed for copies.
    const Finding* first = &findings->front();
    std::shared_ptr<PlanItem> kept;
    {
        const auto plan = builder().buildSharing(findings, "/home/bob");
        ASSERT_EQ(plan.items().size(), 2u);
        EXPECT_EQ(&plan.items()[0]->finding, first);
        EXPECT_EQ(&plan.items()[1]->finding, &(*findings)[1]);
        EXPECT_TRUE(plan.items()[0]->selected);
        EXPECT_FALSE(plan.items()[1]->selected);
        // The plan ends with this block, and the vector's own pointer is reset after it, leaving
        // this item as the last holder.
        kept = plan.items()[1];
    }
    findings.reset();  // the item alone keeps its finding
    EXPECT_EQ(kept->finding.path, "/home/bob/Downloads/big.iso");
    EXPECT_EQ(kept->verdictPath(), "/home/bob/Downloads/big.iso");
}

TEST(PlanBuilder, PreselectsOnlySafeAllowedFindingsWithoutRecentFiles) {
    const std::vector<Finding> findings = {
        finding("f-0", "/home/bob/.cache/pip", RiskTier::low, 1000, 10),
        finding("f-1", "/home/bob/.cache/npm", RiskTier::low, 500, 5, /*recent=*/true),
        finding("f-2", "/home/bob/Downloads/big.iso", RiskTier::review, 7000, 1),
        finding("f-3", "/home/alice/.cache/x", RiskTier::low, 300, 3),   // outside the scope
        finding("f-4", "/home/bob/.config/app", RiskTier::low, 200, 2),  // protected
        finding("f-5", "/home/bob/.cache/../.cache/go", RiskTier::low, 50, 1),
    };
    const auto plan = builder().build(findings, "/home/bob");
    ASSERT_EQ(plan.items().size(), findings.size());
    // f-1 stays unticked for its recent files, f-2 for its tier, f-3 and f-4 because they are
    // refused. f-5 is ticked because its path is judged after ".." is resolved.
    const bool selected[] = {true, false, false, false, false, true};
    for (std::size_t i = 0; i < findings.size(); ++i) {
        EXPECT_EQ(plan.items()[i]->finding, findings[i]);  // the findings' order
        EXPECT_EQ(plan.items()[i]->selected, selected[i]) << i;
    }
    EXPECT_EQ(plan.items()[3]->verdict.block, SafetyBlock::outsideScope);
    EXPECT_EQ(plan.items()[4]->verdict.block, SafetyBlock::protectedPath);
    EXPECT_EQ(plan.items()[5]->verdictPath(), "/home/bob/.cache/go");
    EXPECT_EQ(plan.selectedCount(), 2);
    // f-0 and f-5 alone: 1000 + 50 bytes, and 10 + 1 files.
    EXPECT_EQ(plan.totalBytes(), 1050);  // unticked items count in no total
    EXPECT_EQ(plan.totalFiles(), 11);
    // f-1 has recent files and f-2 is a review item, but both are unticked, and the flags look at
    // ticked items only.
    EXPECT_FALSE(plan.hasRecentFiles());
    EXPECT_FALSE(plan.hasReviewTier());
    const auto approved = plan.approvedFindings();
    ASSERT_EQ(approved.size(), 2u);
    EXPECT_EQ(approved[0].id, "f-0");
    EXPECT_EQ(approved[1].id, "f-5");

    // Ticking by hand: recent and review items become approved; refused ones never do.
    plan.items()[1]->selected = true;
    plan.items()[2]->selected = true;
    plan.items()[3]->selected = true;
    // Five items are now ticked, but f-3 is outside the scope. `selected` is just a flag; an item
    // counts only if its verdict allows it too, which leaves f-0, f-1, f-2 and f-5.
    EXPECT_EQ(plan.selectedCount(), 4);
    EXPECT_TRUE(plan.hasRecentFiles());
    EXPECT_TRUE(plan.hasReviewTier());
    EXPECT_EQ(plan.approvedItems().size(), 4u);
    EXPECT_EQ(plan.totalBytes(), 1000 + 500 + 7000 + 50);
}

TEST(PlanBuilder, DoesNotTouchTheDisk) {
    // A path that could only be judged differently on disk is judged by its text.
    const auto plan = builder().build(
        {finding("f-0", "/home/bob/link-to-etc/passwd", RiskTier::low)}, "/home/bob");
    EXPECT_TRUE(plan.items()[0]->verdict.allowed);
}

TEST(DeletePlan, CeilingBoundaries) {
    struct Case {
        std::int64_t bytes, files;
        bool exceeds;
    };
    // Reaching both limits exactly is still allowed, and passing either one alone is enough to
    // exceed. In the last row the first item gets 0 bytes and kCeilingFiles files, so only the
    // file count is over.
    const Case cases[] = {
        {kCeilingBytes, kCeilingFiles, false},
        {kCeilingBytes + 1, 1, true},
        {1, kCeilingFiles + 1, true},
    };
    for (const auto& c : cases) {
        // Split over two items so the sum is what counts.
        const auto plan =
            builder().build({finding("f-0", "/home/bob/a", RiskTier::low, c.bytes - 1, c.files - 1),
                             finding("f-1", "/home/bob/b", RiskTier::low, 1, 1)},
                            "/home/bob");
        EXPECT_EQ(plan.totalBytes(), c.bytes);
        EXPECT_EQ(plan.totalFiles(), c.files);
        EXPECT_EQ(plan.exceedsCeiling(), c.exceeds) << c.bytes << " " << c.files;
    }
}

TEST(DeletePlan, CopiesShareTheirItems) {
    const auto plan =
        builder().build({finding("f-0", "/home/bob/a", RiskTier::review)}, "/home/bob");
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is what is tested
    const DeletePlan copy = plan;
    // A review item starts unticked, so the count of 1 seen through `plan` can only come from this
    // tick on the shared item.
    copy.items()[0]->selected = true;
    EXPECT_EQ(plan.selectedCount(), 1);
}
