// Refresh in place: one folder rescanned into the index on a worker, and restored paths put
// back, so the screens follow the disk without a whole new scan.
#include "services/logging.h"
#include "services/safety_engine.h"
#include "services/scanner/scan_refresh.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "util/off_thread.h"

#include <QPointer>
#include <exception>
#include <unordered_set>
#include <utility>

namespace vantorra {

QCoro::Task<std::optional<RefreshOutcome>> AppState::refreshFolder(std::string path) {
    if (path.empty() || _refreshing || !_scan->store() || !_scan->dbPath() ||
        !_scan->scanResult() || _scan->phase() == ScanPhase::scanning || _detect->detecting() ||
        _removal->removing() || _import || _exporting)
        co_return std::nullopt;
    QPointer<AppState> self(this);
    _refreshing = true;
    _touchOwn();
    _notify();
    const std::uint64_t scanRun = _scan->runNumber();
    // Named before it is awaited: g++ 12 mishandles closures made inside co_await.
    auto work = runOffThread([dbPath = *_scan->dbPath(), path, options = _scanOptions] {
        return refreshPath(dbPath, path, options);
    });
    RefreshOutcome outcome;
    try {
        outcome = co_await std::move(work);
    } catch (const std::exception& e) {
        Log::err("Refresh failed", e);
        outcome.path = path;
        outcome.message = std::string("Refresh failed: ") + e.what();
    }
    if (!self) co_return outcome;
    _refreshing = false;
    _touchOwn();
    if (outcome.status == RefreshOutcome::Status::refused) {
        _notify();
        co_return outcome;
    }
    Log::event("Refreshed a folder: " + std::to_string(outcome.rowsRemoved) + " rows out, " +
               std::to_string(outcome.rowsWritten) + " in");
    auto settle = _afterRefresh({outcome.path}, scanRun);
    co_await std::move(settle);
    co_return outcome;
}

QCoro::Task<> AppState::_afterRefresh(std::vector<std::string> refreshed, std::uint64_t scanRun) {
    QPointer<AppState> self(this);
    if (_scan->runNumber() != scanRun) {  // a new scan began meanwhile: nothing to bring in line
        _notify();
        co_return;
    }
    ++_indexVersion;
    _touchOwn();
    _scan->reloadTrail();
    if (std::shared_ptr<const std::vector<Finding>> findings = _board->sharedFindings()) {
        // Findings under the folder that are no longer on the disk drop out; the others stay as
        // they were found (a new detection finds what came).
        const std::string scope = _gateScope();
        const std::uint64_t version = _board->findingsVersion();
        const PlanTicks ticks = PlanTicks::of(_board->plan());
        auto work = runOffThread([findings = std::move(findings), refreshed, engine = *_engine,
                                  copilot = _board->copilot(), scope, ticks] {
            std::pair<std::unordered_set<std::string>, std::optional<FindingsBoard::Remaining>> out;
            out.first = _goneFindings(*findings, refreshed);
            if (!out.first.empty())
                out.second =
                    FindingsBoard::remaining(findings, out.first, engine, copilot, scope, ticks);
            return out;
        });
        auto [gone, remaining] = co_await std::move(work);
        if (!self) co_return;
        if (_board->dropGone(gone, std::move(remaining), version, ticks, scope))
            _ai->dropResult();  // advice about the old findings no longer applies
    }
    _notify();
}

QCoro::Task<> AppState::_putBackRestored(std::vector<std::string> paths) {
    if (paths.empty() || _refreshing || !_scan->store() || !_scan->dbPath() ||
        _scan->phase() == ScanPhase::scanning || _import)
        co_return;
    QPointer<AppState> self(this);
    _refreshing = true;
    _touchOwn();
    const std::uint64_t scanRun = _scan->runNumber();
    auto work = runOffThread([dbPath = *_scan->dbPath(), paths, options = _scanOptions] {
        return refreshRestored(dbPath, paths, options);
    });
    std::vector<RefreshOutcome> outcomes;
    try {
        outcomes = co_await std::move(work);
    } catch (const std::exception& e) {
        Log::err("Putting restored items back into the index failed", e);
    }
    if (!self) co_return;
    _refreshing = false;
    _touchOwn();
    if (!outcomes.empty() && _scan->runNumber() == scanRun) {
        ++_indexVersion;
        _touchOwn();
        _scan->reloadTrail();
    }
}

}  // namespace vantorra
