/*
 * Carries out removals, quarantines, restores and emptying on worker threads, and keeps what the
 * interface shows of them: whether a removal is running, its progress and the list of quarantine
 * batches. A Run marks the desk busy until it is finished or destroyed, and the coroutines are
 * awaited while it is open. Workers get copies and shared pointers instead of the desk itself, and
 * report through a progress relay tied to the latest run. The shared _gone flag, set when the desk
 * is destroyed, makes removeEach() and emptyBatches() stop between items.
 */
#include "state/removal_desk.h"

#include "services/logging.h"
#include "services/quarantine_service.h"
#include "services/safety_engine.h"
#include "util/file_actions.h"
#include "util/off_thread.h"
#include "util/progress_relay.h"

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <exception>
#include <utility>

namespace vantorra {
namespace {

// The log is silent on workers, so what a quarantine had to leave behind is logged here.
void logWarnings(const QuarantineOutcome& outcome) {
    for (const auto& [path, text] : outcome.warnings) Log::warn(text);
}

}  // namespace

RemovalDesk::RemovalDesk(QObject& owner, std::function<void()> notify, const std::string& home,
                         const SafetyEngine& engine)
    : _owner(owner),
      _notify(std::move(notify)),
      _engine(engine),
      _quarantine(std::make_shared<QuarantineService>(home, engine)) {
    // Has to run before refreshHistory(), so that the first list already includes what it put in
    // order.
    _quarantine->reconcile();  // batches a killed run left without a manifest
    // This calls `notify` from inside the constructor, so the callback must work before its owner
    // can hold a finished desk.
    refreshHistory();
}

// Workers share ownership of the flag, so they can still read it once the desk is gone. An item
// already in progress is completed; the loop stops before the next one.
RemovalDesk::~RemovalDesk() {
    _gone->store(true);
}

void RemovalDesk::flush() {
    // Taken and cleared before anything is emitted: a listener that changes the history during
    // this flush sets the flag again, and that change is kept for the next flush instead of being
    // lost.
    const bool history = std::exchange(_historyTouched, false);
    StatePart::flush();
    if (history) Q_EMIT historyChanged();
}

// A new token makes any earlier Run stale, so the earlier one's finish() and destructor leave this
// run's flag and progress alone.
RemovalDesk::Run::Run(RemovalDesk& desk) : _desk(&desk), _run(desk._removalRuns.begin()) {
    desk._removing = true;
    desk._removalProgress.reset();
    desk.touch();
    desk._notify();
}

// The token is asked first: it is stale once the desk is gone, and the short circuit then keeps
// _desk from being read. The flag makes a run that has already finished count as over.
bool RemovalDesk::Run::_current() const {
    return _run.current() && _desk->_removing;
}

void RemovalDesk::Run::finish() {
    if (!_current()) return;
    _desk->_removing = false;
    _desk->_removalProgress.reset();
    _desk->touch();
}

// Covers the ways out that skip finish(), such as an exception from a worker, where listeners
// would otherwise keep seeing a running removal. After finish() the run is no longer current and
// nothing happens here.
RemovalDesk::Run::~Run() {
    if (!_current()) return;
    finish();
    _desk->_notify();
}

// Binds to the latest run at the time of the call, so a Run must be open first. Reports that come
// in after that run ended or was replaced are dropped, and so are repeats: the first report of
// emptyBatches() equals the progress it has just stored and emits nothing.
std::function<void(const RemovalProgress&)> RemovalDesk::_progressRelay() {
    const ProgressRelay<RemovalProgress> relay(
        this, [this, run = _removalRuns.latest()](const RemovalProgress& p) {
            if (!_removing || !run.current() || _removalProgress == p) return;
            _removalProgress = p;
            Q_EMIT progressed();
        });
    return relay.poster();
}

// The worker shares ownership of the quarantine service, which therefore outlives a desk destroyed
// during the wait; afterwards only locals are used.
QCoro::Task<QuarantineOutcome> RemovalDesk::quarantineFindings(std::vector<Finding> findings,
                                                               std::string scope) {
    auto work = runOffThread(
        [quarantine = _quarantine, findings = std::move(findings), scope = std::move(scope),
         relay = _progressRelay()] { return quarantine->quarantine(findings, scope, relay); });
    QuarantineOutcome outcome = co_await std::move(work);
    logWarnings(outcome);
    co_return outcome;
}

// Handles the targets one by one with `action`, which returns an error text, or nothing on
// success. A refused or failed target does not stop the rest.
QCoro::Task<RemovalResult> RemovalDesk::removeEach(std::vector<RemovalTarget> targets,
                                                   RemovalKind kind, Action action,
                                                   std::string scope) {
    const std::string mode(removalKindInfo(kind).mode);
    RemovalProgress progress{kind == RemovalKind::erase ? RemovalProgress::Kind::deleting
                                                        : RemovalProgress::Kind::moving,
                             0, static_cast<int>(targets.size()), 0, 0};
    // A negative size counts as 0, here and in the worker's running sum: sizes 500, -1 and 300
    // give a total of 800, and the three reports carry 0, 500 and 500 bytes done.
    for (const auto& target : targets)
        progress.bytesTotal += std::max<std::int64_t>(target.sizeBytes, 0);
    _removalProgress = progress;
    Q_EMIT progressed();
    // Named before it is awaited: g++ 12 mishandles closures made inside co_await.
    auto work = runOffThread([engine = _engine, targets = std::move(targets), action, kind,
                              scope = std::move(scope), progress, relay = _progressRelay(),
                              gone = _gone]() mutable {
        // The future stays without a state unless the bin branch below fills it.
        std::pair<RemovalResult, std::shared_future<void>> out;
        RemovalResult& result = out.first;
        for (std::size_t i = 0; i < targets.size(); ++i) {
            // Targets not reached appear in none of the three lists, so their counts can add up to
            // less than the number of targets.
            if (gone->load()) break;
            const std::string& path = targets[i].path;
            progress.current = static_cast<int>(i) + 1;
            relay(progress);
            // A fresh verdict right before acting; the action only ever sees its canonical path.
            const SafetyVerdict verdict = engine.evaluate(path, scope);
            if (!verdict.allowed) {
                // Keyed by the path as it was given, while failed and done hold the canonical one;
                // matching results to targets has to allow for both spellings.
                result.blocked.set(path, verdict.reason());
            } else if (const std::optional<std::string> error = action(verdict.path)) {
                result.failed.set(verdict.path, *error);
            } else {
                result.done.push_back(verdict.path);
            }
            progress.bytesDone += std::max<std::int64_t>(targets[i].sizeBytes, 0);
        }
        // The Trash's records reach the disk once, before the run reports them done; that sync
        // goes on while the index and findings are brought in line.
        if (kind == RemovalKind::bin) out.second = FileActions::syncBinMovesAside();
        return out;
    });
    // Taken before the wait, because _owner itself cannot be asked afterwards whether it still
    // exists. The log lines below need only locals and are written either way.
    QPointer<QObject> self(&_owner);
    auto [result, durable] = co_await std::move(work);
    if (self) _durable = std::move(durable);  // the desk may have gone with its state meanwhile
    // The log is silent on workers: what the run met is logged here.
    const std::string blockedPrefix = mode + " blocked: ";
    for (const auto& [path, reason] : result.blocked) Log::warn(blockedPrefix + reason);
    for (const auto& [path, error] : result.failed) Log::err(mode + " failed for a path", error);
    Log::event(mode + ": " + std::to_string(result.done.size()) + " done, " +
               std::to_string(result.blocked.size()) + " blocked, " +
               std::to_string(result.failed.size()) + " failed");
    co_return result;
}

QCoro::Task<FileActionResult> RemovalDesk::reveal(std::string path, std::string scope) {
    const SafetyVerdict verdict = _engine.evaluate(path, scope);
    // Revealing is allowed outside the scope; inside it, the canonical path is shown.
    const std::string target = verdict.allowed ? verdict.path : path;
    Log::event(std::string("Reveal requested (in scope: ") + (verdict.allowed ? "true" : "false") +
               ")");
    co_return co_await FileActions::reveal(target);
}

// Lists the batches on the calling thread, so they are up to date on return. loadHistory() does
// the same listing on a worker and leaves notifying to its caller; in both, the flag makes the
// next flush() emit historyChanged().
void RemovalDesk::refreshHistory() {
    _batches = _quarantine->listBatches();
    _historyTouched = true;
    _notify();
}

QCoro::Task<> RemovalDesk::loadHistory() {
    QPointer<QObject> self(&_owner);
    auto work = runOffThread([quarantine = _quarantine] { return quarantine->listBatches(); });
    std::vector<QuarantineBatch> batches = co_await std::move(work);
    if (!self) co_return;
    _batches = std::move(batches);
    _historyTouched = true;
}

// A normal return does not mean that every batch went: the first exception comes back in
// firstError and later ones are dropped, so the caller has to look there. It can still refresh the
// history for the batches that were emptied.
QCoro::Task<RemovalDesk::Emptied> RemovalDesk::emptyBatches(std::vector<QuarantineBatch> batches) {
    RemovalProgress progress{RemovalProgress::Kind::deleting, 1, static_cast<int>(batches.size()),
                             0, 0};
    for (const auto& batch : batches)
        progress.bytesTotal += std::max<std::int64_t>(batch.totalBytes(), 0);
    _removalProgress = progress;
    Q_EMIT progressed();
    auto work = runOffThread([quarantine = _quarantine, batches = std::move(batches), progress,
                              relay = _progressRelay(), gone = _gone]() mutable {
        Emptied out;
        for (std::size_t i = 0; i < batches.size(); ++i) {
            if (gone->load()) break;
            progress.current = static_cast<int>(i) + 1;
            relay(progress);
            try {
                quarantine->empty(batches[i]);
            } catch (...) {
                // One batch that cannot be emptied does not keep the others.
                if (!out.firstError) out.firstError = std::current_exception();
            }
            // A batch that could not be emptied counts as well, so the sum follows the position in
            // the list and not the space freed.
            progress.bytesDone += std::max<std::int64_t>(batches[i].totalBytes(), 0);
        }
        return out;
    });
    co_return co_await std::move(work);
}

// Gathers the problems of all batches into one result keyed by path; an empty one means that none
// was reported. _gone is not consulted, so destroying the desk does not stop a restore halfway
// through the batches.
QCoro::Task<PathMessages> RemovalDesk::restoreBatches(std::vector<QuarantineBatch> batches) {
    auto work = runOffThread(
        [quarantine = _quarantine, batches = std::move(batches), relay = _progressRelay()] {
            PathMessages problems;
            for (const auto& batch : batches)
                for (const auto& [path, text] : quarantine->restore(batch, relay))
                    problems.set(path, text);
            return problems;
        });
    co_return co_await std::move(work);
}

}  // namespace vantorra
