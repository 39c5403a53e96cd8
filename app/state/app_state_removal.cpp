// Removal as the screens see it: what to remove comes from the plan or the size list, and the
// index, trail, selection, findings and history are brought back in line with the disk after.
#include "services/logging.h"
#include "services/plan_builder.h"
#include "services/quarantine_files.h"
#include "services/quarantine_selection.h"
#include "services/safety_engine.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "util/file_actions.h"
#include "util/off_thread.h"

#include <sys/stat.h>

#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <tuple>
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

}  // namespace

QuarantineService& AppState::quarantine() {
    return _removal->quarantine();
}

bool AppState::removing() const {
    return _removal->removing();
}

const std::optional<RemovalProgress>& AppState::removalProgress() const {
    return _removal->progress();
}

PathMessages AppState::lastBlocked() const {
    return _removal->lastBlocked();
}

std::vector<QuarantineBatch> AppState::batches() const {
    return _removal->batches();
}

void AppState::refreshHistory() {
    _removal->refreshHistory();
}

QCoro::Task<std::optional<QuarantineOutcome>> AppState::approvePlan() {
    if (!_plan || _plan->selectedCount() == 0 || _removal->removing()) co_return std::nullopt;
    QPointer<AppState> self(this);
    RemovalDesk::Run running(*_removal);
    const std::string scope = _gateScope();
    const std::uint64_t scanRun = _scan->runNumber();
    auto work = _removal->quarantineFindings(_plan->approvedFindings(), scope);
    QuarantineOutcome outcome = co_await std::move(work);
    if (!self) co_return outcome;
    std::vector<std::string> moved;
    std::unordered_set<std::string> movedSet;
    for (const auto& item : outcome.batch.items) {
        moved.push_back(item.originalPath);
        movedSet.insert(item.originalPath);
    }
    if (_findings) {
        // The rest of the findings, their briefing and plan are made on a worker: for a large
        // detection that takes a good part of a second. The removal still counts as running, so
        // no scan or detection replaces the findings meanwhile; anything else that does (AI
        // advice arriving) makes the result stale, and it is then made here from the new list.
        const std::uint64_t version = _findingsVersion;
        // Named before it is awaited: g++ 12 mishandles closures made inside co_await.
        auto work = runOffThread(
            [findings = _findings, movedSet, engine = *_engine, copilot = _copilot, scope] {
                return _remainingFindings(findings, movedSet, engine, copilot, scope);
            });
        Remaining built = co_await std::move(work);
        if (!self) co_return outcome;
        if (_findings) {
            if (_findingsVersion != version)
                built = _remainingFindings(_findings, movedSet, *_engine, _copilot, scope);
            _applyRemaining(std::move(built));
        }
    }
    if (_scan->runNumber() == scanRun) _scan->refreshTree(moved);
    _ai->dropResult();  // advice about the old findings no longer applies
    running.finish();
    refreshHistory();  // notifies
    co_return outcome;
}

QCoro::Task<std::optional<QuarantineOutcome>> AppState::moveSelectedToQuarantine(
    std::vector<std::string> paths) {
    if (paths.empty() || _removal->removing()) co_return std::nullopt;
    QPointer<AppState> self(this);
    RemovalDesk::Run running(*_removal);
    const std::string scope = _gateScope();
    const std::uint64_t scanRun = _scan->runNumber();
    const SelectionFindings selection = selectionFindings(
        *_engine, scope, paths, [this](const std::string& p) -> std::optional<SelectedNode> {
            const auto node = _scan->findNode(p);
            if (!node) return std::nullopt;
            return SelectedNode{node->name, node->sizeBytes, node->fileCount};
        });
    if (selection.findings.empty()) {
        _removal->setLastBlocked(selection.refusals);
        _notify();
        QuarantineOutcome none;
        none.batch.id = "none";
        none.batch.timestamp = QDateTime::currentDateTime();
        none.batch.scopeRoot = scope;
        none.errors = selection.refusals;
        co_return none;
    }
    auto work = _removal->quarantineFindings(selection.findings, scope);
    QuarantineOutcome outcome = co_await std::move(work);
    if (!self) co_return outcome;
    std::vector<std::string> moved;
    for (const auto& item : outcome.batch.items) moved.push_back(item.originalPath);
    if (_scan->runNumber() == scanRun) _scan->refreshTree(moved);
    for (const auto& p : moved) _selection.erase(p);
    PathMessages blocked = selection.refusals;
    for (const auto& [path, text] : outcome.errors) blocked.set(path, text);
    _removal->setLastBlocked(blocked);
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
    ScanSession* scan = _scan.get();
    return _removal->removeEach(std::move(paths), std::move(mode), action, _gateScope(),
                                [scan](const std::string& path) -> std::int64_t {
                                    const auto node = scan->findNode(path);
                                    return node ? std::max<std::int64_t>(node->sizeBytes, 0) : 0;
                                });
}

void AppState::_finishRemoval(const RemovalResult& result) {
    _scan->refreshTree(result.done);
    for (const auto& p : result.done) _selection.erase(p);
    PathMessages blocked = result.blocked;
    for (const auto& [path, text] : result.failed) blocked.set(path, text);
    _removal->setLastBlocked(blocked);
    _notify();
}

QCoro::Task<FileActionResult> AppState::revealPath(std::string path) {
    return _removal->reveal(std::move(path), _gateScope());
}

QCoro::Task<> AppState::emptyAll() {
    return _removal->emptyAll();
}

QCoro::Task<> AppState::emptyBatch(QuarantineBatch batch) {
    return _removal->emptyBatch(std::move(batch));
}

QCoro::Task<std::optional<PathMessages>> AppState::restoreBatch(QuarantineBatch batch) {
    return _removal->restoreBatch(std::move(batch));
}

}  // namespace vantorra
