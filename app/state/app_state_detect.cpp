#include "services/logging.h"
#include "services/safety_engine.h"
#include "services/settings_store.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"

#include <QPointer>
#include <utility>

namespace vantorra {

QCoro::Task<> AppState::runCleanupScan() {
    if (!_scan->scanResult() || !_scan->store() || _detect->detecting() || _removal->removing() ||
        _refreshing || _import)
        co_return;
    QPointer<AppState> self(this);
    const ScanResult scan = *_scan->scanResult();
    // Ticks belong to paths: a detection run again keeps them for the findings it finds again.
    const PlanTicks ticks = PlanTicks::of(_board->plan());
    // Read afresh for every run: the list may have changed since the last one.
    std::vector<KeepEntry> keep;
    if (SettingsStore* settings = _ai->settingsStore()) {
        auto loaded = settings->loadKeepList();
        if (loaded.error) Log::warn("The keep-list cannot be used: " + *loaded.error);
        keep = std::move(loaded.entries);
    }
    auto work = _detect->run(_profile, scan, *_engine, std::move(keep), _board->copilot(),
                             _gateScope(), ticks);
    DetectionOutcome outcome = co_await std::move(work);
    if (!self) co_return;
    if (!outcome.current) {
        // A newer scan took over; the worker has closed its database by now.
        _scan->releaseFromWorker(scan.dbPath);
        co_return;
    }
    if (outcome.findings) {
        if (outcome.plan) _board->settleTicks(*outcome.plan, ticks);
        _board->take(std::move(outcome.findings), std::move(outcome.briefing),
                     std::move(outcome.plan), outcome.duplicatesTruncated);
    }
    if (outcome.failure) {
        Log::err("Detection failed", *outcome.failure);
        _applyFindings({}, _gateScope());
    }
    // AI advice spoke of the findings just replaced.
    _ai->clearAdvice();
    _detect->finish();
    _notify();
}

}  // namespace vantorra
