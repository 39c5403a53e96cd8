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
    const RuleBasedCopilot& copilot, const std::string& scope) {
    std::vector<Finding> kept;
    kept.reserve(findings->size());
    for (const auto& f : *findings)
        if (!gone.count(f.path)) kept.push_back(f);
    auto shared = std::make_shared<const std::vector<Finding>>(std::move(kept));
    auto briefing = copilot.brief(*shared);
    auto plan = PlanBuilder(engine).buildSharing(shared, scope);
    return Remaining{std::move(shared), std::move(briefing), std::move(plan)};
}

void AppState::_applyRemaining(Remaining remaining) {
    _findings = std::move(remaining.findings);
    _briefing = std::move(remaining.briefing);
    _plan = std::move(remaining.plan);
    ++_findingsVersion;
}

void AppState::dropFindings(const std::vector<std::string>& paths) {
    if (!_findings || paths.empty()) return;
    const std::unordered_set<std::string> gone(paths.begin(), paths.end());
    if (std::none_of(_findings->begin(), _findings->end(),
                     [&](const Finding& f) { return gone.count(f.path) > 0; }))
        return;
    _applyRemaining(_remainingFindings(_findings, gone, *_engine, _copilot, _gateScope()));
    _notify();
}

void AppState::_rebuildPlan(const std::string& scope) {
    ++_findingsVersion;
    if (!_findings) {
        _plan.reset();
        return;
    }
    _plan = PlanBuilder(*_engine).buildSharing(_findings, scope);
}

}  // namespace vantorra
