/*
 * Runs one detection over a finished scan and turns its findings into a briefing and a removal
 * plan, inside a single coroutine. run() starts the detector, waits for its result, then has a
 * pool thread build the plan, and returns everything in an outcome instead of storing it here.
 * Each run takes a token from _detectRuns; abandon() makes that token stale, so the run returns
 * with `current` still false when it resumes. The caller applies a current outcome and then calls
 * finish(), because run() leaves _detecting set.
 */
#include "state/detection_runner.h"

#include "services/plan_builder.h"
#include "services/safety_engine.h"
#include "services/scan/detect_over_store.h"
#include "services/scanner/scan_messages.h"
#include "util/off_thread.h"

#include <QObject>
#include <exception>
#include <utility>

namespace vantorra {

DetectionRunner::DetectionRunner(QObject& owner, std::function<void()> notify)
    : _owner(owner), _notify(std::move(notify)) {}

void DetectionRunner::setIncludeVenv(bool value) {
    _includeVenv = value;
    touch();
    _notify();
}

void DetectionRunner::setDetectDuplicates(bool value) {
    _detectDuplicates = value;
    touch();
    _notify();
}

// A second call in a row returns false even if the worker of the first is still winding down, so a
// caller that cares about the open database must remember the first answer.
bool DetectionRunner::abandon() {
    if (!_detecting) return false;
    touch();
    _detectRuns.invalidate();
    if (_detectHandle) _detectHandle->cancel();
    QObject::disconnect(_detectSubscription);
    _detectHandle.reset();
    _detectProgress.reset();
    _detecting = false;
    return true;
}

// Only for an outcome with `current` set: after a stale one this would clear the flag and handle
// of the newer run. It does not notify, so the caller can announce the results and the end
// together.
void DetectionRunner::finish() {
    touch();
    _detectHandle.reset();
    _detectProgress.reset();
    _detecting = false;
}

QCoro::Task<DetectionOutcome> DetectionRunner::run(OsProfile profile, ScanResult scan,
                                                   SafetyEngine engine, std::vector<KeepEntry> keep,
                                                   RuleBasedCopilot copilot, std::string scope,
                                                   PlanTicks ticks) {
    _detecting = true;
    _detectProgress.reset();
    touch();
    _notify();

    // Goes stale when a newer scan takes over and when the state is gone.
    const RunGuard::Run run = _detectRuns.begin();
    DetectConfig config;
    config.family = profile.family();
    config.home = profile.homePath();
    config.scanRoot = scan.root;
    config.dbPath = scan.dbPath;
    config.includeVenv = _includeVenv;
    config.detectDuplicates = _detectDuplicates;
    config.keep = std::move(keep);

    DetectionOutcome outcome;
    std::optional<DetectResult> result;
    QMetaObject::Connection subscription;
    // A failure to start or to finish becomes text in outcome.failure; `result` then stays empty
    // and the building step is skipped.
    try {
        // Our own reference keeps the handle alive across the wait.
        std::shared_ptr<DetectHandle> handle = Detector::start(config);
        _detectHandle = handle;
        subscription = QObject::connect(handle.get(), &DetectHandle::progress, &_owner,
                                        [this, run](const DetectProgress& p) {
                                            // A report already queued when the connection is cut
                                            // can still arrive; without this check it would bring
                                            // back progress that abandon() cleared.
                                            if (!run.current()) return;
                                            _detectProgress = p;
                                            touch();
                                            _notify();
                                        });
        // The member lets abandon() cut the connection during the wait, while the local copy makes
        // sure a stale run disconnects its own and not a newer run's.
        _detectSubscription = subscription;
        result = co_await handle->result();
    } catch (const std::exception& e) {
        outcome.failure = e.what();
    }
    QObject::disconnect(subscription);
    // From here on only locals are used, so the coroutine can resume after its runner is gone.
    if (!run.current()) co_return outcome;
    if (result) {
        // Briefing and plan of a large detection take a while: built on a pool thread from
        // the immutable findings; the state itself changes only back on its thread.
        auto findings = std::make_shared<const std::vector<Finding>>(std::move(result->findings));
        std::optional<std::pair<CopilotBriefing, DeletePlan>> built;
        // Named before it is awaited: g++ 12 mishandles closures made inside co_await.
        auto work = runOffThread([engine = std::move(engine), copilot, findings,
                                  scope = std::move(scope), ticks = std::move(ticks)] {
            DeletePlan plan = PlanBuilder(engine).buildSharing(findings, scope);
            ticks.carryTo(plan);
            return std::make_pair(copilot.brief(*findings), std::move(plan));
        });
        try {
            built = co_await std::move(work);
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        }
        if (!run.current()) co_return outcome;
        if (built) {
            outcome.duplicatesTruncated = result->duplicatesTruncated;
            outcome.briefing = std::move(built->first);
            outcome.findings = std::move(findings);
            outcome.plan = std::move(built->second);
        }
    }
    // Also set after a failure: it says the outcome belongs to the latest run, not that the
    // detection succeeded, so the caller has to look at `failure` too.
    outcome.current = true;
    co_return outcome;
}

}  // namespace vantorra
