// Removal orchestration: every way to remove (plan approval, size-list quarantine, Trash,
// permanent delete), restore and empty, and bringing the index, trail, selection, findings and
// history back in line with the disk afterwards.
#include "state/app_state.h"

#include "services/logging.h"
#include "services/plan_builder.h"
#include "services/quarantine_files.h"
#include "services/quarantine_selection.h"
#include "util/file_actions.h"

#include <QPointer>

#include <sys/stat.h>

#include <cerrno>
#include <unordered_set>

namespace vantorra {
namespace {

namespace qf = quarantine_files;

QCoro::Task<std::optional<std::string>> binAction(std::string canonicalPath) {
    const FileActionResult r = co_await FileActions::moveToBin(canonicalPath);
    if (r.ok) co_return std::nullopt;
    co_return r.message ? r.message->toStdString() : std::string("Move to Bin failed");
}

QCoro::Task<std::optional<std::string>> deleteAction(std::string canonicalPath) {
    struct stat st {};
    if (::lstat(canonicalPath.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) co_return std::string("No longer exists");
        co_return qf::FileSystemError("delete", canonicalPath, errno).what();
    }
    try {
        qf::removeTree(canonicalPath);  // a folder with everything in it; anything else alone
    } catch (const qf::FileSystemError& e) {
        co_return std::string(e.what());
    }
    co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<QuarantineOutcome>> AppState::approvePlan() {
    if (!_plan || _plan->selectedCount() == 0) co_return std::nullopt;
    const std::string scope = _gateScope();
    QuarantineOutcome outcome = _quarantine->quarantine(_plan->approvedFindings(), scope);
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
        _findings = std::move(remaining);
        ++_findingsVersion;
    }
    _refreshTreeView(moved);
    if (_findings) {
        _briefing = _copilot.brief(*_findings);
        _plan = PlanBuilder(_engine).build(*_findings, scope);
    }
    _aiResult.reset();  // advice about the old findings no longer applies
    refreshHistory();  // notifies
    co_return outcome;
}

QCoro::Task<std::optional<QuarantineOutcome>> AppState::moveSelectedToQuarantine(
    std::vector<std::string> paths) {
    if (paths.empty()) co_return std::nullopt;
    const std::string scope = _gateScope();
    const SelectionFindings selection =
        selectionFindings(_engine, scope, paths, [this](const std::string& p) -> std::optional<SelectedNode> {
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
    QuarantineOutcome outcome = _quarantine->quarantine(selection.findings, scope);
    std::vector<std::string> moved;
    for (const auto& item : outcome.batch.items) moved.push_back(item.originalPath);
    _refreshTreeView(moved);
    for (const auto& p : moved) _removeSelected(p);
    PathMessages blocked = selection.refusals;
    for (const auto& [path, text] : outcome.errors) blocked.set(path, text);
    _lastBlocked = blocked;
    Log::event("Quarantined " + std::to_string(moved.size()) + " selected item(s)");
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
    QPointer<AppState> self(this);
    const SafetyEngine engine = _engine;
    const std::string scope = _gateScope();
    RemovalResult result;
    for (const auto& path : paths) {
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
        const std::optional<FsNode> node = i == 0 ? _store->root() : _store->nodeByPath(_trail[i].path);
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
    Log::event(std::string("Reveal requested (in scope: ") + (verdict.allowed ? "true" : "false") + ")");
    co_return co_await FileActions::reveal(target);
}

void AppState::refreshHistory() {
    _batches = _quarantine->listBatches();
    _notify();
}

void AppState::emptyAll() {
    const std::vector<QuarantineBatch> all = _batches;
    for (const auto& batch : all) {
        try {
            _quarantine->empty(batch);
        } catch (const std::exception&) {
            // One batch that cannot be emptied does not keep the others.
        }
    }
    refreshHistory();
}

void AppState::emptyBatch(const QuarantineBatch& batch) {
    _quarantine->empty(batch);
    refreshHistory();
}

PathMessages AppState::restoreBatch(const QuarantineBatch& batch) {
    PathMessages problems = _quarantine->restore(batch);
    refreshHistory();
    return problems;
}

}  // namespace vantorra
