#pragma once

#include "models/finding.h"
#include "models/quarantine.h"
#include "models/removal.h"
#include "state/state_part.h"
#include "util/run_guard.h"

#include <qcoro/qcorotask.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorra {

class QuarantineService;
class SafetyEngine;
struct FileActionResult;

// The removal area of the application state: the quarantine, its history and the one removal
// that may run at a time, with its progress. Interface thread only; the disk work of every
// removal runs on a worker, which may outlive the state and so shares the quarantine.
// `changed()` tells of a run starting or ending and of the last refusals.
class RemovalDesk : public StatePart {
    Q_OBJECT
public:
    // One removal step for a canonical path, run on a worker: nothing on success, else the
    // error text.
    using Action = std::optional<std::string> (*)(const std::string& canonicalPath);

    // `owner` is the state: gone once the state is. Builds the quarantine of `home`, gives a
    // manifest to the batches a killed run left without one, and loads the history.
    RemovalDesk(QObject& owner, std::function<void()> notify, const std::string& home,
                const SafetyEngine& engine);
    ~RemovalDesk() override;

    // Emits `historyChanged()` too when the batches were read again since the last flush.
    void flush() override;

    QuarantineService& quarantine() { return *_quarantine; }
    // The Trash and delete step of the runs that follow, for a tool that stands in for the
    // disk (a slow or failing one); null gives back the platform's own.
    void replaceStep(Action action) { _step = action; }
    Action replacedStep() const { return _step; }
    bool removing() const { return _removing; }
    const std::optional<RemovalProgress>& progress() const { return _removalProgress; }
    const PathMessages& lastBlocked() const { return _lastBlocked; }
    void setLastBlocked(PathMessages blocked) {
        _lastBlocked = std::move(blocked);
        touch();
    }
    const std::vector<QuarantineBatch>& batches() const { return _batches; }
    // Reloads the batches and notifies.
    void refreshHistory();
    // Reloads the batches on a worker, without notifying: a batch of ten thousand items is a
    // manifest too large to read on the interface thread.
    QCoro::Task<> loadHistory();

    // Marks one removal as running for as long as it lives; notifies when it starts.
    class Run {
    public:
        explicit Run(RemovalDesk& desk);
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
        // Ends the run quietly, before the caller's own last step notifies.
        void finish();
        // A run left by an early return or an exception ends here, and says so.
        ~Run();

    private:
        bool _current() const;

        RemovalDesk* _desk;
        RunGuard::Run _run;
    };

    // Quarantines `findings` on a worker, relaying its progress while the current run lasts.
    QCoro::Task<QuarantineOutcome> quarantineFindings(std::vector<Finding> findings,
                                                      std::string scope);
    // Acts on each target in turn on one worker, each after a fresh verdict, relaying progress
    // a few times a second; stops between targets once the state is gone. The caller holds the
    // run. Does not notify at the end: the caller does once the index is in line. A Bin run's
    // records still reach the disk after it returns: see `takeDurable`.
    QCoro::Task<RemovalResult> removeEach(std::vector<RemovalTarget> targets, RemovalKind kind,
                                          Action action, std::string scope);
    // Ready once what the last run recorded in the Trash is on the disk; the caller waits for
    // it (off the interface thread) before it reports the run done.
    std::shared_future<void> takeDurable() { return std::exchange(_durable, {}); }
    QCoro::Task<FileActionResult> reveal(std::string path, std::string scope);
    // History's two: each batch in turn on a worker, relaying progress; the caller holds the
    // run and notifies. Restoring gives what could not be put back; emptying goes on past a
    // batch that cannot be emptied and gives the first such error.
    QCoro::Task<PathMessages> restoreBatches(std::vector<QuarantineBatch> batches);
    struct Emptied {
        std::exception_ptr firstError;
    };
    QCoro::Task<Emptied> emptyBatches(std::vector<QuarantineBatch> batches);

Q_SIGNALS:
    // The batches were read again.
    void historyChanged();
    // Only `progress` moved on: screens that show progress listen to it, so a run of 10,000
    // paths does not make every page bring itself up to date each time.
    void progressed();

private:
    // Hands a worker's progress to the interface thread: the newest value, a few times a second.
    std::function<void(const RemovalProgress&)> _progressRelay();

    QObject& _owner;
    std::function<void()> _notify;
    bool _historyTouched = false;
    const SafetyEngine& _engine;
    // Shared with the worker, which may outlive this object.
    std::shared_ptr<QuarantineService> _quarantine;
    PathMessages _lastBlocked;
    std::vector<QuarantineBatch> _batches;
    bool _removing = false;
    std::optional<RemovalProgress> _removalProgress;
    std::shared_future<void> _durable;
    RunGuard _removalRuns;
    Action _step = nullptr;
    // Set when the state goes: workers stop before their next step.
    std::shared_ptr<std::atomic<bool>> _gone = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace vantorra
