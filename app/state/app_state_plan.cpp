#include "services/plan_builder.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/scan_session.h"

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

void AppState::dropFindings(const std::vector<std::string>& paths) {
    if (!_findings || paths.empty()) return;
    const std::unordered_set<std::string> gone(paths.begin(), paths.end());
    std::vector<Finding> remaining;
    remaining.reserve(_findings->size());
    for (const auto& f : *_findings)
        if (!gone.count(f.path)) remaining.push_back(f);
    if (remaining.size() == _findings->size()) return;
    _applyFindings(std::move(remaining), _gateScope());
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
