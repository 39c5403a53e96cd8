#include "services/logging.h"
#include "services/plan_builder.h"
#include "state/app_state.h"
#include "util/off_thread.h"

#include <QPointer>
#include <exception>
#include <memory>
#include <utility>

namespace vantorra {

void AppState::_clearFindings() {
    ++_findingsVersion;
    _findings.reset();
    _plan.reset();
    _briefing.reset();
    _duplicatesTruncated = false;
    // AI advice described the findings just dropped.
    _aiResult.reset();
    _aiError.reset();
}

void AppState::setIncludeVenv(bool value) {
    _includeVenv = value;
    _notify();
}

void AppState::setDetectDuplicates(bool value) {
    _detectDuplicates = value;
    _notify();
}

void AppState::_abandonRuns() {
    if (_detecting) {
        ++_detectRun;
        if (_detectHandle) _detectHandle->cancel();
        QObject::disconnect(_detectSubscription);
        // Its worker still has the database open: it is deleted once the worker lets go.
        if (_dbPath) _dbsHeldByWorkers.insert(*_dbPath);
        _detectHandle.reset();
        _detectProgress.reset();
        _detecting = false;
    }
    if (_aiBusy) {
        ++_aiRun;
        _aiBusy = false;
    }
}

QCoro::Task<> AppState::runCleanupScan() {
    if (!_scanResult || !_store || _detecting || _removing) co_return;
    _detecting = true;
    _detectProgress.reset();
    _notify();

    QPointer<AppState> self(this);
    const std::uint64_t run = ++_detectRun;
    DetectConfig config;
    config.family = _profile.family();
    config.home = _profile.homePath();
    config.scanRoot = _scanResult->root;
    config.dbPath = _scanResult->dbPath;
    config.includeVenv = _includeVenv;
    config.detectDuplicates = _detectDuplicates;

    std::optional<DetectResult> result;
    std::optional<std::string> failure;
    QMetaObject::Connection subscription;
    try {
        // Our own reference keeps the handle alive across the wait.
        std::shared_ptr<DetectHandle> handle = Detector::start(config);
        _detectHandle = handle;
        subscription = connect(handle.get(), &DetectHandle::progress, this,
                               [this, run](const DetectProgress& p) {
                                   if (run != _detectRun) return;
                                   _detectProgress = p;
                                   _notify();
                               });
        _detectSubscription = subscription;
        result = co_await handle->result();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!self) co_return;
    QObject::disconnect(subscription);
    if (run != _detectRun) {
        // A newer scan took over; the worker has closed its database by now.
        if (_dbsHeldByWorkers.erase(config.dbPath) && _dbPath != config.dbPath)
            _deleteDbFiles(config.dbPath);
        co_return;
    }
    if (result) {
        // Briefing and plan of a large detection take a while: built on a pool thread from
        // the immutable findings; the state itself changes only back here.
        auto findings = std::make_shared<const std::vector<Finding>>(std::move(result->findings));
        std::optional<std::pair<CopilotBriefing, DeletePlan>> built;
        // Named before it is awaited: g++ 12 mishandles closures made inside co_await.
        auto work =
            runOffThread([engine = _engine, copilot = _copilot, findings, scope = _gateScope()] {
                return std::make_pair(copilot.brief(*findings),
                                      PlanBuilder(engine).buildSharing(findings, scope));
            });
        try {
            built = co_await std::move(work);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!self) co_return;
        if (run != _detectRun) {
            if (_dbsHeldByWorkers.erase(config.dbPath) && _dbPath != config.dbPath)
                _deleteDbFiles(config.dbPath);
            co_return;
        }
        if (built) {
            _duplicatesTruncated = result->duplicatesTruncated;
            _briefing = std::move(built->first);
            _findings = std::move(findings);
            ++_findingsVersion;
            _plan = std::move(built->second);
        }
    }
    if (failure) {
        Log::err("Detection failed", *failure);
        _applyFindings({}, _gateScope());
    }
    // AI advice spoke of the findings just replaced.
    _aiResult.reset();
    _aiError.reset();
    _detectHandle.reset();
    _detectProgress.reset();
    _detecting = false;
    _notify();
}

}  // namespace vantorra
