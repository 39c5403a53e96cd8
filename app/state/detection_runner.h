#pragma once

#include "models/delete_plan.h"
#include "models/finding.h"
#include "models/keep_list.h"
#include "models/os_profile.h"
#include "services/copilot_service.h"
#include "services/scan/detect_progress.h"
#include "state/state_part.h"
#include "util/run_guard.h"

#include <qcoro/qcorotask.h>

#include <QMetaObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {

class DetectHandle;
class SafetyEngine;
struct ScanResult;

// What one detection hands back to the state.
struct DetectionOutcome {
    // False when a newer scan took over or the state is gone: nothing to apply.
    bool current = false;
    // Set together when the findings were built into a briefing and a plan.
    std::shared_ptr<const std::vector<Finding>> findings;
    std::optional<CopilotBriefing> briefing;
    std::optional<DeletePlan> plan;
    bool duplicatesTruncated = false;
    std::optional<std::string> failure;
};

// The detection area of the application state: the running detection, its progress and the
// options of the next one. Interface thread only.
class DetectionRunner : public StatePart {
    Q_OBJECT
public:
    // `owner` is the state: the context of every connection, and gone once the state is.
    DetectionRunner(QObject& owner, std::function<void()> notify);

    bool detecting() const { return _detecting; }
    DetectHandle* handle() const { return _detectHandle.get(); }
    const std::optional<DetectProgress>& progress() const { return _detectProgress; }
    // Options of the next detection only; both notify.
    bool includeVenv() const { return _includeVenv; }
    void setIncludeVenv(bool value);
    bool detectDuplicates() const { return _detectDuplicates; }
    void setDetectDuplicates(bool value);

    // Detects over the finished scan, then builds briefing and plan off the interface thread;
    // the plan keeps the ticks of `ticks` for the paths it still holds. Notifies at the start
    // and on progress; the caller applies the outcome, then finish().
    QCoro::Task<DetectionOutcome> run(OsProfile profile, ScanResult scan, SafetyEngine engine,
                                      std::vector<KeepEntry> keep, RuleBasedCopilot copilot,
                                      std::string scope, PlanTicks ticks);
    void finish();
    // Leaves the running detection to itself; true when one ran (its worker may still hold
    // the scan database open).
    bool abandon();

private:
    QObject& _owner;
    std::function<void()> _notify;
    bool _detecting = false;
    std::shared_ptr<DetectHandle> _detectHandle;
    QMetaObject::Connection _detectSubscription;
    std::optional<DetectProgress> _detectProgress;
    bool _includeVenv = false;
    bool _detectDuplicates = true;
    RunGuard _detectRuns;
};

}  // namespace vantorra
