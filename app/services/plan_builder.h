#pragma once

#include "models/delete_plan.h"
#include "services/safety_engine.h"

#include <memory>
#include <string>
#include <vector>

namespace vantorra {

// Builds a fresh plan and decides the initial ticks: only safe-tier findings without recent
// files that the Safety Engine allows start ticked. Text-only judgement: no disk access.
class PlanBuilder {
public:
    explicit PlanBuilder(SafetyEngine engine) : _engine(std::move(engine)) {}

    DeletePlan build(const std::vector<Finding>& findings, const std::string& scope) const;
    // The same, the items sharing `findings` (kept alive by them) instead of copying them.
    DeletePlan buildSharing(const std::shared_ptr<const std::vector<Finding>>& findings,
                            const std::string& scope) const;

private:
    SafetyEngine _engine;
};

}  // namespace vantorra
