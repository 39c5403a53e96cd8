/*
 * Holds the current findings with the briefing, plan and version number that belong to them.
 * Replacing the findings or the plan raises _findingsVersion, so work done elsewhere for an older
 * list can be recognised; ticks leave it alone. Rebuilding makes a new plan, so the user's ticks
 * are read from the old one and carried over. After a removal, remaining() does the slow part
 * without touching the board, and dropGone() then decides here whether that result still fits.
 */
#include "state/findings_board.h"

#include "services/plan_builder.h"
#include "services/safety_engine.h"

#include <utility>

namespace vantorra {

FindingsBoard::FindingsBoard(const SafetyEngine& engine, std::function<void()> notify)
    : _engine(engine), _notify(std::move(notify)) {}

// Items are shared with the live plan, so this changes the plan directly. Listeners are told even
// when a refused verdict turns the tick down, which lets a checkbox fall back to the real state.
void FindingsBoard::toggleItem(const std::shared_ptr<PlanItem>& item, bool value) {
    if (item) item->selected = value && item->verdict.allowed;
    touch();
    _notify();
}

void FindingsBoard::clearSelection() {
    if (!_plan) return;
    for (const auto& item : _plan->items()) item->selected = false;
    touch();
    _notify();
}

void FindingsBoard::selectItems(const std::vector<std::shared_ptr<PlanItem>>& items) {
    for (const auto& item : items)
        if (item && item->verdict.allowed) item->selected = true;
    touch();
    _notify();
}

void FindingsBoard::clear() {
    // The version moves on instead of restarting at zero, so a result made for the dropped list
    // cannot match a later one.
    ++_findingsVersion;
    _findings.reset();
    _plan.reset();
    _briefing.reset();
    _duplicatesTruncated = false;
    touch();
}

void FindingsBoard::apply(std::vector<Finding> findings, const std::string& scope) {
    // Must come before the move below, which takes the contents out of `findings`.
    _briefing = _copilot.brief(findings);
    _findings = std::make_shared<const std::vector<Finding>>(std::move(findings));
    rebuildPlan(scope);
}

// The plan goes in as given: ticks changed since it was built have to be settled with
// settleTicks() beforehand.
void FindingsBoard::take(std::shared_ptr<const std::vector<Finding>> findings,
                         std::optional<CopilotBriefing> briefing, std::optional<DeletePlan> plan,
                         bool duplicatesTruncated) {
    _duplicatesTruncated = duplicatesTruncated;
    _briefing = std::move(briefing);
    _findings = std::move(findings);
    ++_findingsVersion;
    _plan = std::move(plan);
    touch();
}

void FindingsBoard::replaceFindings(std::shared_ptr<const std::vector<Finding>> findings,
                                    const std::string& scope) {
    _findings = std::move(findings);
    rebuildPlan(scope);
}

FindingsBoard::Remaining FindingsBoard::remaining(
    const std::shared_ptr<const std::vector<Finding>>& findings,
    const std::unordered_set<std::string>& gone, const SafetyEngine& engine,
    const RuleBasedCopilot& copilot, const std::string& scope, const PlanTicks& ticks) {
    std::vector<Finding> kept;
    kept.reserve(findings->size());
    // Paths are compared as exact strings: with only /a in `gone`, a finding at /a/b stays.
    for (const auto& f : *findings)
        if (!gone.count(f.path)) kept.push_back(f);
    auto shared = std::make_shared<const std::vector<Finding>>(std::move(kept));
    auto briefing = copilot.brief(*shared);
    auto plan = PlanBuilder(engine).buildSharing(shared, scope);
    ticks.carryTo(plan);
    return Remaining{std::move(shared), std::move(briefing), std::move(plan)};
}

void FindingsBoard::settleTicks(DeletePlan& fresh, const PlanTicks& taken) const {
    // The user may have ticked while the plan was made elsewhere: the plan as it is now wins.
    if (_plan && !taken.sameAs(_plan)) fresh.carryTicks(*_plan, _plan->ticks());
}

bool FindingsBoard::dropGone(const std::unordered_set<std::string>& gone,
                             std::optional<Remaining> made, std::uint64_t version,
                             const PlanTicks& taken, const std::string& scope) {
    if (gone.empty() || !_findings) return false;
    // If `made` came from version 4 and the board is now at 5, it describes an old list and is
    // thrown away. The rebuild reads the live ticks itself, so only the other branch needs
    // settleTicks().
    if (_findingsVersion != version || !made) {
        // Something replaced the findings meanwhile (AI advice): made again from the new list.
        made = remaining(_findings, gone, _engine, _copilot, scope, PlanTicks::of(_plan));
    } else {
        settleTicks(made->plan, taken);
    }
    applyRemaining(std::move(*made));
    return true;
}

void FindingsBoard::applyRemaining(Remaining remaining) {
    _findings = std::move(remaining.findings);
    _briefing = std::move(remaining.briefing);
    _plan = std::move(remaining.plan);
    ++_findingsVersion;
    touch();
}

void FindingsBoard::rebuildPlan(const std::string& scope) {
    // Raised even when the findings stay the same, so a plan built on a worker for the former
    // scope no longer counts as matching.
    ++_findingsVersion;
    touch();
    if (!_findings) {
        _plan.reset();
        return;
    }
    // Read while the old plan is still in place; the assignment at the end replaces it together
    // with its ticks.
    const PlanTicks before = PlanTicks::of(_plan);
    DeletePlan fresh = PlanBuilder(_engine).buildSharing(_findings, scope);
    before.carryTo(fresh);
    _plan = std::move(fresh);
}

}  // namespace vantorra
