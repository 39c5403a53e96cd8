#pragma once

#include "models/delete_plan.h"
#include "models/finding.h"
#include "services/copilot_service.h"
#include "state/state_part.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantorra {

class SafetyEngine;

// The findings of the last detection (with AI-made ones), their briefing and the plan of what
// to remove, with the user's ticks on it. Interface thread only; `changed()` tells of new
// findings and of every tick.
class FindingsBoard : public StatePart {
    Q_OBJECT
public:
    // `engine` judges every plan item and outlives the board.
    FindingsBoard(const SafetyEngine& engine, std::function<void()> notify);

    const RuleBasedCopilot& copilot() const { return _copilot; }
    // None before the first detection of a scan; otherwise a copy of the current list.
    std::optional<std::vector<Finding>> findings() const {
        if (!_findings) return std::nullopt;
        return *_findings;
    }
    // The current list without a copy (null before the first detection): screens that sync on
    // every tick read it here.
    const std::shared_ptr<const std::vector<Finding>>& sharedFindings() const { return _findings; }
    // Copies share their items with the live plan.
    const std::optional<DeletePlan>& plan() const { return _plan; }
    const std::optional<CopilotBriefing>& briefing() const { return _briefing; }
    bool duplicatesTruncated() const { return _duplicatesTruncated; }
    // Changes whenever findings or plan are replaced (not when a tick changes); AI advice
    // applies only to the version it was asked about.
    std::uint64_t findingsVersion() const { return _findingsVersion; }

    // Ticks or unticks one item; an item whose verdict is refused stays unticked. Notifies.
    void toggleItem(const std::shared_ptr<PlanItem>& item, bool value);
    // Unticks every item and notifies; does nothing without a plan.
    void clearSelection();
    // Ticks every given item whose verdict is allowed (never unticks) and notifies once.
    void selectItems(const std::vector<std::shared_ptr<PlanItem>>& items);

    // The steps below do not notify: the caller does once its whole operation is done.
    // Drops findings, plan and briefing.
    void clear();
    // Replaces the findings and rebuilds briefing and plan (plan judged against `scope`).
    void apply(std::vector<Finding> findings, const std::string& scope);
    // Takes findings with the briefing and plan already built for them (a detection).
    void take(std::shared_ptr<const std::vector<Finding>> findings,
              std::optional<CopilotBriefing> briefing, std::optional<DeletePlan> plan,
              bool duplicatesTruncated);
    // Replaces the findings alone and rebuilds the plan for them; briefing stays.
    void replaceFindings(std::shared_ptr<const std::vector<Finding>> findings,
                         const std::string& scope);
    // Rebuilds the plan from the current findings (none without findings); ticks kept by path.
    void rebuildPlan(const std::string& scope);

    // The findings without those at `gone`, with their briefing and a plan judged against
    // `scope`. Touches no state, so it may run on a worker.
    struct Remaining {
        std::shared_ptr<const std::vector<Finding>> findings;
        CopilotBriefing briefing;
        DeletePlan plan;
    };
    static Remaining remaining(const std::shared_ptr<const std::vector<Finding>>& findings,
                               const std::unordered_set<std::string>& gone,
                               const SafetyEngine& engine, const RuleBasedCopilot& copilot,
                               const std::string& scope, const PlanTicks& ticks);
    // Takes what `remaining` made as the current findings, briefing and plan.
    void applyRemaining(Remaining remaining);
    // A plan built elsewhere from `taken` gets the ticks the user changed since.
    void settleTicks(DeletePlan& fresh, const PlanTicks& taken) const;
    // Drops the findings at `gone`: `made` was built on a worker from the list of `version`
    // with `taken` ticks, and is built again here when the list was replaced meanwhile. False
    // when nothing went.
    bool dropGone(const std::unordered_set<std::string>& gone, std::optional<Remaining> made,
                  std::uint64_t version, const PlanTicks& taken, const std::string& scope);

private:
    const SafetyEngine& _engine;
    std::function<void()> _notify;
    RuleBasedCopilot _copilot;
    // Shared with the plan's items.
    std::shared_ptr<const std::vector<Finding>> _findings;
    std::optional<DeletePlan> _plan;
    std::optional<CopilotBriefing> _briefing;
    bool _duplicatesTruncated = false;
    std::uint64_t _findingsVersion = 0;
};

}  // namespace vantorra
