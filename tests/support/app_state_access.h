#pragma once

#include "state/app_state.h"

namespace vantorra::test {

// Reaches the state's private steps: seeding findings without a detection, and single steps
// that have no screen of their own.
struct AppStateAccess {
    static std::string gateScope(const AppState& s) { return s._gateScope(); }
    static void applyFindings(AppState& s, std::vector<Finding> findings,
                              const std::string& scope) {
        s._applyFindings(std::move(findings), scope);
    }
    static void rebuildPlan(AppState& s, const std::string& scope) { s._rebuildPlan(scope); }
    static QCoro::Task<RemovalResult> removeEach(AppState& s, std::vector<std::string> paths,
                                                 std::string mode, AppState::RemovalAction action) {
        return s._removeEach(std::move(paths), std::move(mode), action);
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
