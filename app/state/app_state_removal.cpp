// Removal orchestration: every way to remove (plan approval, size-list quarantine, Trash,
// permanent delete), restore and empty, and bringing the index, trail, selection, findings and
// history back in line with the disk afterwards.
#include "services/logging.h"
#include "services/plan_builder.h"
#include "services/quarantine_files.h"
#include "services/quarantine_selection.h"
#include "state/app_state.h"
#include "util/file_actions.h"
#include "util/off_thread.h"

#include <sys/stat.h>

#include <QPointer>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <unordered_set>

namespace vantorra {
namespace {

namespace qf = quarantine_files;

QCoro::Task<std::optional<std::string>> binAction(std::string canonicalPath) {
    const FileActionResult r = co_await FileActions::moveToBin(canonicalPath);
    if (r.ok) co_return std::nullopt;
    co_return r.message ? r.message->toStdString() : std::string("Move to Bin failed");
}

// Runs on a worker: a large tree takes a while to delete.
std::optional<std::string> deleteNow(const std::string& canonicalPath) {
    struct stat st {};
    if (::lstat(canonicalPath.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::string("No longer exists");
        return std::string(qf::FileSystemError("delete", canonicalPath, errno).what());
    }
    try {
        qf::removeTree(canonicalPath);  // a folder with everything in it; anything else alone
    } catch (const qf::FileSystemError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

QCoro::Task<std::optional<std::string>> deleteAction(std::string canonicalPath) {
    // The work is named before it is awaited: g++ 12 mishandles closures made inside co_await.
    auto work = runOffThread([canonicalPath] { return deleteNow(canonicalPath); });
    co_return co_await std::move(work);
}

constexpr const char* kBusy = "Another removal is still running";

// The log is silent on workers, so what a quarantine had to leave behind is logged here.
void logWarnings(const QuarantineOutcome& outcome) {
    for (const auto& [path, text] : outcome.warnings) Log::warn(text);
}

}  // namespace

class AppState::RemovalRun {
public:
    explicit RemovalRun(AppState& state) : _state(&state), _run(++state._removalRun) {
        state._removing = true;
        state._removalProgress.reset();
        state._notify();
    }
    RemovalRun(const RemovalRun&) = delete;
    RemovalRun& operator=(const RemovalRun&) = delete;
    // Ends the run quietly, before the caller's own last step notifies.
    void finish() {
        if (!_state || _state->_removalRun != _run || !_state->_removing) return;
        _state->_removing = false;
        _state->_removalProgress.reset();
    }
    // A run left by an early return or an exception ends here, and says so.
    ~RemovalRun() {
        if (!_state || _state->_removalRun != _run || !_state->_removing) return;
        finish();
        _state->_notify();
    }

private:
    QPointer<AppState> _state;
    std::uint64_t _run;
};

QuarantineService::ProgressFn AppState::_progressRelay() {
    struct Shared {
        std::mutex mutex;
        std::optional<RemovalProgress> latest;
        bool posted = false;
        std::optional<std::chrono::steady_clock::time_point> lastPost;
        QPointer<AppState> state;
        std::uint64_t run = 0;
    };
    auto shared = std::make_shared<Shared>();
    shared->state = this;
    shared->run = _removalRun;
    return [shared](const RemovalProgress& p) {
        const auto now = std::chrono::steady_clock::now();
        {
            const std::lock_guard lock(shared->mutex);
            shared->latest = p;
            if (shared->posted) return;
            if (shared->lastPost && now - *shared->lastPost < std::chrono::milliseconds(100))
                return;
            shared->posted = true;
            shared->lastPost = now;
        }
        // The application outlives every worker; the state may not, so it is looked up there.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared] {
                std::optional<RemovalProgress> p;
                {
                    const std::lock_guard lock(shared->mutex);
                    shared->posted = false;
                    p = shared->latest;
                }
                AppState* state = shared->state.data();
                if (!state || !state->_removing || state->_removalRun != shared->run || !p) return;
                if (state->_removalProgress == p) return;
                state->_removalProgress = p;
                state->_notify();
            },
            Qt::QueuedConnection);
    };
}

QCoro::Task<std::optional<QuarantineOutcome>> AppState::approvePlan() {
    if (!_plan || _plan->selectedCount() == 0 || _removing) co_return std::nullopt;
    QPointer<AppState> self(this);
    RemovalRun running(*this);
    const std::string scope = _gateScope();
    const std::uint64_t scanRun = _scanRun;
    auto work = runOffThread(
        [quarantine = _quarantine, findings = _plan->approvedFindings(), scope,
         relay = _progressRelay()] { return quarantine->quarantine(findings, scope, relay); });
    QuarantineOutcome outcome = co_await std::move(work);
    logWarnings(outcome);
    if (!self) co_return outcome;
    std::vector<std::string> moved;
    std::unordered_set<std::string> movedSet;
    for (const auto& item : outcome.batch.items) {
        moved.push_back(item.originalPath);
        movedSet.insert(item.originalPath);
    }
    if (_findings) {
        std::vector<Finding> remaining;
        for (const auto& f : *_findings)
            if (!movedSet.count(f.path)) remaining.push_back(f);
        _findings = std::make_shared<const std::vector<Finding>>(std::move(remaining));
        ++_findingsVersion;
    }
    if (_scanRun == scanRun) _refreshTreeView(moved);
    if (_findings) {
        _briefing = _copilot.brief(*_findings);
        _plan = PlanBuilder(_engine).buildSharing(_findings, scope);
    }
    _aiResult.reset();  // advice about the old findings no longer applies
    running.finish();
    refreshHistory();  // notifies
    co_return outcome;
}

QCoro::Task<std::optional<QuarantineOutcome>> AppState::moveSelectedToQuarantine(
    std::vector<std::string> paths) {
    if (paths.empty() || _removing) co_return std::nullopt;
    QPointer<AppState> self(this);
    RemovalRun running(*this);
    const std::string scope = _gateScope();
    const std::uint64_t scanRun = _scanRun;
    const SelectionFindings selection = selectionFindings(
        _engine, scope, paths, [this](const std::string& p) -> std::optional<SelectedNode> {
            const auto node = _findNode(p);
            if (!node) return std::nullopt;
            return SelectedNode{node->name, node->sizeBytes, node->fileCount};
        });
    if (selection.findings.empty()) {
        _lastBlocked = selection.refusals;
        _notify();
        QuarantineOutcome none;
        none.batch.id = "none";
        none.batch.timestamp = QDateTime::currentDateTime();
        none.batch.scopeRoot = scope;
        none.errors = selection.refusals;
        co_return none;
    }
    auto work = runOffThread(
        [quarantine = _quarantine, findings = selection.findings, scope, relay = _progressRelay()] {
            return quarantine->quarantine(findings, scope, relay);
        });
    QuarantineOutcome outcome = co_await std::move(work);
    logWarnings(outcome);
    if (!self) co_return outcome;
    std::vector<std::string> moved;
    for (const auto& item : outcome.batch.items) moved.push_back(item.originalPath);
    if (_scanRun == scanRun) _refreshTreeView(moved);
    for (const auto& p : moved) _removeSelected(p);
    PathMessages blocked = selection.refusals;
    for (const auto& [path, text] : outcome.errors) blocked.set(path, text);
    _lastBlocked = blocked;
    Log::event("Quarantined " + std::to_string(moved.size()) + " selected item(s)");
    running.finish();
    refreshHistory();  // notifies
    co_return outcome;
}

QCoro::Task<RemovalResult> AppState::moveToBin(std::vector<std::string> paths) {
    QPointer<AppState> self(this);
    RemovalResult result = co_await _removeEach(std::move(paths), "bin", &binAction);
    if (self) _finishRemoval(result);
    co_return result;
}

QCoro::Task<RemovalResult> AppState::deletePermanently(std::vector<std::string> paths) {
    QPointer<AppState> self(this);
    RemovalResult result = co_await _removeEach(std::move(paths), "delete", &deleteAction);
    if (self) _finishRemoval(result);
    co_return result;
}

QCoro::Task<RemovalResult> AppState::_removeEach(std::vector<std::string> paths, std::string mode,
                                                 RemovalAction action) {
    RemovalResult result;
    if (_removing) {
        for (const auto& path : paths) result.blocked.set(path, kBusy);
        co_return result;
    }
    QPointer<AppState> self(this);
    RemovalRun running(*this);
    const SafetyEngine engine = _engine;
    const std::string scope = _gateScope();
    RemovalProgress progress{
        mode == "delete" ? RemovalProgress::Kind::deleting : RemovalProgress::Kind::moving, 0,
        static_cast<int>(paths.size()), 0, 0};
    std::vector<std::int64_t> sizes;
    for (const auto& path : paths) {
        const auto node = _findNode(path);
        sizes.push_back(node ? std::max<std::int64_t>(node->sizeBytes, 0) : 0);
        progress.bytesTotal += sizes.back();
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        progress.current = static_cast<int>(i) + 1;
        if (i > 0) progress.bytesDone += sizes[i - 1];
        _removalProgress = progress;
        _notify();
        // A fresh verdict right before acting, and the action only ever sees its canonical path.
        const SafetyVerdict verdict = engine.evaluate(path, scope);
        if (!verdict.allowed) {
            result.blocked.set(path, verdict.reason());
            Log::warn(mode + " blocked: " + verdict.reason());
            continue;
        }
        const std::optional<std::string> error = co_await action(verdict.path);
        if (!self) co_return result;
        if (!error) {
            result.done.push_back(verdict.path);
        } else {
            result.failed.set(verdict.path, *error);
            Log::err(mode + " failed for a path", *error);
        }
    }
    Log::event(mode + ": " + std::to_string(result.done.size()) + " done, " +
               std::to_string(result.blocked.size()) + " blocked, " +
               std::to_string(result.failed.size()) + " failed");
    running.finish();  // the caller notifies once the index is in line
    co_return result;
}

void AppState::_finishRemoval(const RemovalResult& result) {
    _refreshTreeView(result.done);
    for (const auto& p : result.done) _removeSelected(p);
    PathMessages blocked = result.blocked;
    for (const auto& [path, text] : result.failed) blocked.set(path, text);
    _lastBlocked = blocked;
    _notify();
}

void AppState::_refreshTreeView(const std::vector<std::string>& paths) {
    if (!_store) return;
    _store->removePaths(paths);
    std::vector<FsNode> fresh;
    for (size_t i = 0; i < _trail.size(); ++i) {
        const std::optional<FsNode> node =
            i == 0 ? _store->root() : _store->nodeByPath(_trail[i].path);
        if (!node) break;
        fresh.push_back(*node);
    }
    _trail = std::move(fresh);
    if (!_trail.empty()) _loadChildren(_trail.back());
}

QCoro::Task<FileActionResult> AppState::revealPath(std::string path) {
    const SafetyVerdict verdict = _engine.evaluate(path, _gateScope());
    // Revealing is allowed outside the scope; inside it, the canonical path is shown.
    const std::string target = verdict.allowed ? verdict.path : path;
    Log::event(std::string("Reveal requested (in scope: ") + (verdict.allowed ? "true" : "false") +
               ")");
    co_return co_await FileActions::reveal(target);
}

void AppState::refreshHistory() {
    _batches = _quarantine->listBatches();
    _notify();
}

QCoro::Task<> AppState::emptyAll() {
    if (_removing) co_return;
    QPointer<AppState> self(this);
    RemovalRun running(*this);
    const std::vector<QuarantineBatch> all = _batches;
    RemovalProgress progress{RemovalProgress::Kind::deleting, 0, static_cast<int>(all.size()), 0,
                             0};
    for (const auto& batch : all)
        progress.bytesTotal += std::max<std::int64_t>(batch.totalBytes(), 0);
    for (const auto& batch : all) {
        ++progress.current;
        _removalProgress = progress;
        _notify();
        auto work = runOffThread([quarantine = _quarantine, batch] {
            try {
                quarantine->empty(batch);
            } catch (const std::exception&) {
                // One batch that cannot be emptied does not keep the others.
            }
        });
        co_await std::move(work);
        if (!self) co_return;
        progress.bytesDone += std::max<std::int64_t>(batch.totalBytes(), 0);
    }
    running.finish();
    refreshHistory();
}

QCoro::Task<> AppState::emptyBatch(QuarantineBatch batch) {
    if (_removing) co_return;
    QPointer<AppState> self(this);
    RemovalRun running(*this);
    _removalProgress =
        RemovalProgress{RemovalProgress::Kind::deleting, 1, 1, 0, batch.totalBytes()};
    _notify();
    std::exception_ptr error;
    try {
        auto work = runOffThread([quarantine = _quarantine, batch] { quarantine->empty(batch); });
        co_await std::move(work);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    running.finish();
    refreshHistory();
    if (error) std::rethrow_exception(error);
}

QCoro::Task<std::optional<PathMessages>> AppState::restoreBatch(QuarantineBatch batch) {
    if (_removing) co_return std::nullopt;
    QPointer<AppState> self(this);
    RemovalRun running(*this);
    auto work = runOffThread([quarantine = _quarantine, batch, relay = _progressRelay()] {
        return quarantine->restore(batch, relay);
    });
    PathMessages problems = co_await std::move(work);
    if (!self) co_return problems;
    running.finish();
    refreshHistory();
    co_return problems;
}

}  // namespace vantorra
