#include "services/plan_builder.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/scan_session.h"

#include <algorithm>
#include <unordered_set>

namespace vantorra {

void AppState::toggleItem(const std::shared_ptr<PlanItem>& item, bool value) {
    if (item) item->selected = value && item->verdict.allowed;
    _notify();
}

void AppState::clearSelection() {
    if (!_plan) return;
    for (const auto& item : _plan->items()) item->selected = false;
    _notify();
}

void AppState::selectItems(const std::vector<std::shared_ptr<PlanItem>>& items) {
    for (const auto& item : items)
        if (item && item->verdict.allowed) item->selected = true;
    _notify();
}

void AppState::_clearFindings() {
    ++_findingsVersion;
    _findings.reset();
    _plan.reset();
    _briefing.reset();
    _duplicatesTruncated = false;
    // AI advice described the findings just dropped.
    _ai->clearAdvice();
}

std::string AppState::_gateScope() const {
    return scanResult() ? scanResult()->root : _scanRoot;
}

void AppState::_applyFindings(std::vector<Finding> findings, const std::string& scope) {
    _briefing = _copilot.brief(findings);
    _findings = std::make_shared<const std::vector<Finding>>(std::move(findings));
    _rebuildPlan(scope);
}

AppState::Remaining AppState::_remainingFindings(
    const std::shared_ptr<const std::vector<Finding>>& findings,
    const std::unordered_set<std::string>& gone, const SafetyEngine& engine,
    const RuleBasedCopilot& copilot, const std::string& scope, const PlanTicks& ticks) {
    std::vector<Finding> kept;
    kept.reserve(findings->size());
    for (const auto& f : *findings)
        if (!gone.count(f.path)) kept.push_back(f);
    auto shared = std::make_shared<const std::vector<Finding>>(std::move(kept));
    auto briefing = copilot.brief(*shared);
    auto plan = PlanBuilder(engine).buildSharing(shared, scope);
    ticks.carryTo(plan);
    return Remaining{std::move(shared), std::move(briefing), std::move(plan)};
}

void AppState::_settleTicks(DeletePlan& fresh, const PlanTicks& taken) const {
    // The user may have ticked while the plan was made elsewhere: the plan as it is now wins.
    if (_plan && !taken.sameAs(_plan)) fresh.carryTicks(*_plan, _plan->ticks());
}

void AppState::_applyRemaining(Remaining remaining) {
    _findings = std::move(remaining.findings);
    _briefing = std::move(remaining.briefing);
    _plan = std::move(remaining.plan);
    ++_findingsVersion;
}

void AppState::_rebuildPlan(const std::string& scope) {
    ++_findingsVersion;
    if (!_findings) {
        _plan.reset();
        return;
    }
    const PlanTicks before = PlanTicks::of(_plan);
    DeletePlan fresh = PlanBuilder(*_engine).buildSharing(_findings, scope);
    before.carryTo(fresh);
    _plan = std::move(fresh);
}

}  // namespace vantorra
