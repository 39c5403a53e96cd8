#include "services/logging.h"
#include "services/safety_engine.h"
#include "services/settings_store.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"

#include <QPointer>
#include <utility>

namespace vantorra {

bool AppState::detecting() const {
    return _detect->detecting();
}

DetectHandle* AppState::detectHandle() const {
    return _detect->handle();
}

const std::optional<DetectProgress>& AppState::detectProgress() const {
    return _detect->progress();
}

bool AppState::includeVenv() const {
    return _detect->includeVenv();
}

void AppState::setIncludeVenv(bool value) {
    _detect->setIncludeVenv(value);
    _notify();
}

bool AppState::detectDuplicates() const {
    return _detect->detectDuplicates();
}

void AppState::setDetectDuplicates(bool value) {
    _detect->setDetectDuplicates(value);
    _notify();
}

QCoro::Task<> AppState::runCleanupScan() {
    if (!scanResult() || !store() || _detect->detecting() || _removal->removing() || _refreshing ||
        _import)
        co_return;
    QPointer<AppState> self(this);
    const ScanResult scan = *scanResult();
    // Ticks belong to paths: a detection run again keeps them for the findings it finds again.
    const PlanTicks ticks = PlanTicks::of(_plan);
    // Read afresh for every run: the list may have changed since the last one.
    std::vector<KeepEntry> keep;
    if (SettingsStore* settings = settingsStore()) {
        auto loaded = settings->loadKeepList();
        if (loaded.error) Log::warn("The keep-list cannot be used: " + *loaded.error);
        keep = std::move(loaded.entries);
    }
    auto work =
        _detect->run(_profile, scan, *_engine, std::move(keep), _copilot, _gateScope(), ticks);
    DetectionOutcome outcome = co_await std::move(work);
    if (!self) co_return;
    if (!outcome.current) {
        // A newer scan took over; the worker has closed its database by now.
        _scan->releaseFromWorker(scan.dbPath);
        co_return;
    }
    if (outcome.findings) {
        _duplicatesTruncated = outcome.duplicatesTruncated;
        _briefing = std::move(outcome.briefing);
        _findings = std::move(outcome.findings);
        ++_findingsVersion;
        if (outcome.plan) _settleTicks(*outcome.plan, ticks);
        _plan = std::move(outcome.plan);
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
