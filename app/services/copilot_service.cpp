#include "services/copilot_service.h"

#include "util/format.h"

#include <algorithm>
#include <string_view>

namespace vantorra {

CopilotBriefing RuleBasedCopilot::brief(const std::vector<Finding>& findings) const {
    if (findings.empty()) {
        return {"Nothing to reclaim right now",
                "I scanned for caches, build artifacts, trash and duplicates and found nothing "
                "clearly safe to remove. Your disk is already tidy."};
    }
    std::int64_t n = 0, m = 0, safeBytes = 0, reviewBytes = 0;
    for (const auto& f : findings) {
        if (f.tier == RiskTier::low) {
            ++n;
            safeBytes += f.sizeBytes;
        } else {
            ++m;
            reviewBytes += f.sizeBytes;
        }
    }
    CopilotBriefing b;
    b.headline = "Up to " + Format::bytes(safeBytes + reviewBytes) + " looks reclaimable";
    if (n > 0) {
        b.body = "I pre-selected " + std::to_string(n) + (n == 1 ? " item" : " items") + " worth " +
                 Format::bytes(safeBytes) +
                 " that are safe to reclaim right now (caches, trash, temp files — all rebuilt on "
                 "demand). ";
    } else {
        b.body = "I found no auto-safe items. ";
    }
    if (m > 0) {
        b.body += std::to_string(m) + " more " + (m == 1 ? "item" : "items") + " (" +
                  Format::bytes(reviewBytes) +
                  ") need your review before I touch them — nothing there is pre-selected.";
    }
    return b;
}

namespace {

constexpr std::string_view kRecentNote =
    " Heads up: this contains files modified in the last 14 days, so I left it "
    "unchecked. Confirm you don't need them before reclaiming.";
constexpr std::string_view kReviewNote =
    " This is a review-tier item, so it is never pre-selected — you decide.";
constexpr std::string_view kLongestChange = " Last changed 11mo ago.";

}  // namespace

std::size_t RuleBasedCopilot::explanationLength(const Finding& finding) const {
    std::size_t n = finding.description.size();
    if (finding.containsRecentFiles)
        n += kRecentNote.size();
    else if (finding.tier == RiskTier::review)
        n += kReviewNote.size();
    if (finding.lastModified) n += kLongestChange.size();
    return n;
}

std::string RuleBasedCopilot::explain(const Finding& finding) const {
    return explain(finding, QDateTime::currentDateTime());
}

std::string RuleBasedCopilot::explain(const Finding& finding, const QDateTime& now) const {
    std::string text = finding.description;
    if (finding.containsRecentFiles)
        text += kRecentNote;
    else if (finding.tier == RiskTier::review)
        text += kReviewNote;
    if (finding.lastModified)
        text += " Last changed " + Format::ago(finding.lastModified, now) + ".";
    return text;
}

std::vector<std::string> RuleBasedCopilot::summaryLines(
    const std::vector<Finding>& findings) const {
    std::vector<const Finding*> bySize;
    bySize.reserve(findings.size());
    for (const auto& f : findings) bySize.push_back(&f);
    std::stable_sort(bySize.begin(), bySize.end(), [](const Finding* a, const Finding* b) {
        return a->sizeBytes > b->sizeBytes;
    });
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < bySize.size() && i < 4; ++i) {
        const Finding& f = *bySize[i];
        std::string line = riskTierMark(f.tier) + " " + Format::bytes(f.sizeBytes) + " · " +
                           f.name + " · " + clutterCategoryLabel(f.category);
        if (f.tier == RiskTier::review) line += " — review first";
        if (f.containsRecentFiles) line += " (has recent files)";
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace vantorra
