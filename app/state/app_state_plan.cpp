/*
 * Drops or replaces the board's findings and decides which folder they are judged against.
 */
#include "services/scanner/scan_messages.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/findings_board.h"
#include "state/scan_session.h"

#include <utility>

namespace vantorra {

void AppState::_clearFindings() {
    _board->clear();
    // AI advice described the findings just dropped.
    _ai->clearAdvice();
}

std::string AppState::_gateScope() const {
    // With a finished scan of /home and /data chosen next, the scope is still /home.
    return _scan->scanResult() ? _scan->scanResult()->root : _scanRoot;
}

void AppState::_applyFindings(std::vector<Finding> findings, const std::string& scope) {
    _board->apply(std::move(findings), scope);
}

}  // namespace vantorra
