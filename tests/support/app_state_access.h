#pragma once

#include "state/app_state.h"
#include "state/findings_board.h"

namespace vantorra::test {

// Reaches the state's private steps: seeding findings without a detection, and single steps
// that have no screen of their own.
struct AppStateAccess {
    static std::string gateScope(const AppState& s) { return s._gateScope(); }
    static void applyFindings(AppState& s, std::vector<Finding> findings,
                              const std::string& scope) {
        s._applyFindings(std::move(findings), scope);
    }
    static void rebuildPlan(AppState& s, const std::string& scope) { s.board().rebuildPlan(scope); }
    // A Trash or delete run whose step is `action`.
    static QCoro::Task<RemovalReport> removeWith(AppState& s, const std::vector<std::string>& paths,
                                                 RemovalKind kind, AppState::RemovalAction action) {
        std::vector<RemovalTarget> targets;
        for (const auto& path : paths) targets.push_back(RemovalTarget{path, 0, std::nullopt});
        return s._remove(kind, std::move(targets), action);
    }
    static FsNode buildAdvisorTree(AppState& s, const std::vector<Finding>& findings) {
        return s._buildAdvisorTree(findings);
    }
    static std::optional<std::vector<Finding>> stripAiFindings(
        const std::optional<std::vector<Finding>>& findings) {
        return AppState::_stripAiFindings(findings);
    }
};

}  // namespace vantorra::test
