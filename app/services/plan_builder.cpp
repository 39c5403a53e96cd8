/*
 * Judges each finding's path against the scope in one pass and pairs it, in the given order, with
 * its verdict and initial tick.
 */
#include "services/plan_builder.h"

namespace vantorra {

DeletePlan PlanBuilder::build(const std::vector<Finding>& findings,
                              const std::string& scope) const {
    // The one copy made here lets the plan outlive the caller's vector.
    return buildSharing(std::make_shared<const std::vector<Finding>>(findings), scope);
}

DeletePlan PlanBuilder::buildSharing(const std::shared_ptr<const std::vector<Finding>>& findings,
                                     const std::string& scope) const {
    std::vector<std::shared_ptr<PlanItem>> items;
    items.reserve(findings->size());
    SafetyEngine::ResolveCache cache;  // the scope, folded once
    for (const auto& finding : *findings) {
        auto verdict = _engine.evaluate(finding.path, scope, /*resolveOnDisk=*/false, cache);
        // A swap, unlike clear(), also gives up the duplicate path's buffer.
        if (verdict.path == finding.path) std::string().swap(verdict.path);
        const bool selected =
            finding.tier == RiskTier::low && !finding.containsRecentFiles && verdict.allowed;
        // Points at one finding but shares ownership of the whole vector, so a single surviving
        // item keeps all findings alive.
        items.push_back(std::make_shared<PlanItem>(
            std::shared_ptr<const Finding>(findings, &finding), std::move(verdict), selected));
    }
    return DeletePlan(std::move(items));
}

}  // namespace vantorra
