// Removal as the screens see it: one road for quarantine, Trash and permanent delete. What to
// remove comes from the plan or the size list; the disk work and everything brought in line
// after it (index, findings, plan) run off the interface thread, which only takes the results.
#include "services/logging.h"
#include "services/plan_builder.h"
#include "services/quarantine_files.h"
#include "services/quarantine_selection.h"
#include "services/safety_engine.h"
#include "services/scan/scan_store.h"
#include "state/ai_copilot.h"
#include "state/app_state.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"
#include "util/file_actions.h"
#include "util/off_thread.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cerrno>
#include <exception>
#include <future>
#include <string_view>
#include <unordered_set>

namespace vantorra {
namespace {

namespace qf = quarantine_files;

constexpr const char* kBusy =
    QT_TRANSLATE_NOOP("vantorra::CoreText", "Another removal is still running");

std::optional<std::string> binNow(const std::string& canonicalPath) {
    const FileActionResult r = FileActions::moveToBinNow(canonicalPath);
    if (r.ok) return std::nullopt;
    return r.message ? r.message->toStdString()
                     : std::string(QT_TRANSLATE_NOOP("vantorra::CoreText", "Move to Bin failed"));
}

std::optional<std::string> deleteNow(const std::string& canonicalPath) {
    struct stat st {};
    if (::lstat(canonicalPath.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::string(QT_TRANSLATE_NOOP("vantorra::CoreText", "No longer exists"));
        return std::string(qf::FileSystemError("delete", canonicalPath, errno).what());
    }
    try {
        qf::removeTree(canonicalPath);  // a folder with everything in it; anything else alone
    } catch (const qf::FileSystemError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::vector<RemovalTarget> targetsOf(const std::vector<std::string>& paths) {
    std::vector<RemovalTarget> out;
    out.reserve(paths.size());
    for (const auto& path : paths) out.push_back(RemovalTarget{path, 0, std::nullopt});
    return out;
}

// Drops a hold on a pool thread: the last hold on a replaced plan frees its items and the
// findings they share, a hundred thousand of each, which the interface thread need not wait for.
template <typename T>
void releaseAside(std::shared_ptr<T> held) {
    if (held)
        QThreadPool::globalInstance()->start([held = std::move(held)]() mutable { held.reset(); });
}

// What the worker that follows a removal brings back.
struct Settled {
    bool indexUpdated = false;
    std::unordered_set<std::string> gone;
};

}  // namespace

std::unordered_set<std::string> AppState::_goneFindings(const std::vector<Finding>& findings,
                                                        const std::vector<std::string>& done) {
    std::unordered_set<std::string> gone;
    if (done.empty()) return gone;
    // Looked up by views of each finding's own path: no string made per folder above it.
    const std::unordered_set<std::string_view> removed(done.begin(), done.end());
    for (const auto& f : findings) {
        // At or under a removed path: the path itself, then each folder above it.
        const std::string_view path(f.path);
        bool touched = removed.count(path) > 0;
        for (std::size_t cut = path.rfind('/'); !touched && cut != std::string::npos && cut > 0;
             cut = path.rfind('/', cut - 1))
            touched = removed.count(path.substr(0, cut)) > 0;
        if (!touched) continue;
        struct stat st {};
        if (::lstat(f.path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
            gone.insert(f.path);
    }
    return gone;
}

QCoro::Task<RemovalReport> AppState::remove(RemovalKind kind, std::vector<RemovalTarget> targets) {
    RemovalReport report;
    report.kind = kind;
    if (targets.empty()) co_return report;
    // A detection reads the index this would change: its findings would bring removed paths back.
    if (_removal->removing() || _scan->phase() == ScanPhase::scanning || _detect->detecting() ||
        _refreshing || _import) {
        report.busy = true;
        co_return report;
    }
    const RemovalKindInfo& info = removalKindInfo(kind);
    // Approving the plan leaves the size list's last refusals as they were.
    const bool approval = kind == RemovalKind::quarantine &&
                          std::all_of(targets.begin(), targets.end(),
                                      [](const RemovalTarget& t) { return t.finding != nullptr; });
    // An imported scan's paths name files of another machine, or of this one as it was.
    if (_scan->readOnly() && !info.onBatches) {
        for (const auto& t : targets) report.blocked.set(t.path, ScanSession::readOnlyNote());
        if (!approval) _removal->setLastBlocked(report.blocked);
        _notify();
        co_return report;
    }
    QPointer<AppState> self(this);
    RemovalDesk::Run running(*_removal);
    const std::string scope = _gateScope();
    const std::uint64_t scanRun = _scan->runNumber();

    if (info.onBatches) {
        std::vector<QuarantineBatch> batches;
        std::vector<std::string> putBack;
        for (const auto& t : targets) {
            if (!t.batch) continue;
            batches.push_back(*t.batch);
            if (info.putsBackInIndex)
                for (const auto& item : t.batch->items) putBack.push_back(item.originalPath);
        }
        if (kind == RemovalKind::restore) {
            auto work = _removal->restoreBatches(std::move(batches));
            report.failed = co_await std::move(work);
            if (!self) co_return report;
            for (const auto& path : putBack)
                if (!report.failed.contains(path)) report.done.push_back(path);
            // What came back goes into the index as the disk now holds it (what could not be
            // put back is simply not found there).
            auto indexed = _putBackRestored(std::move(putBack));
            co_await std::move(indexed);
        } else {
            std::vector<std::string> ids;
            ids.reserve(batches.size());
            for (const auto& b : batches) ids.push_back(b.id);
            auto work = _removal->emptyBatches(std::move(batches));
            report.error = (co_await std::move(work)).firstError;
            if (!report.error) report.done = std::move(ids);
        }
        if (!self) co_return report;
        Log::event(std::string(info.mode) + ": " + std::to_string(targets.size()) + " batch(es), " +
                   std::to_string(report.failed.size()) + " problem(s)");
    } else if (kind == RemovalKind::quarantine) {
        std::vector<Finding> findings;
        std::vector<std::string> loose;
        for (const auto& t : targets) {
            if (t.finding)
                findings.push_back(*t.finding);
            else
                loose.push_back(t.path);
        }
        if (!loose.empty()) {
            SelectionFindings selection = selectionFindings(
                *_engine, scope, loose,
                [this](const std::string& p) -> std::optional<SelectedNode> {
                    const auto node = _scan->findNode(p);
                    if (!node) return std::nullopt;
                    return SelectedNode{node->name, node->sizeBytes, node->fileCount};
                });
            report.blocked = std::move(selection.refusals);
            findings.insert(findings.end(), std::make_move_iterator(selection.findings.begin()),
                            std::make_move_iterator(selection.findings.end()));
        }
        if (findings.empty()) {
            // Nothing allowed: no batch, the history stays as it is.
            if (!approval) _removal->setLastBlocked(report.blocked);
            running.finish();
            _notify();
            co_return report;
        }
        auto work = _removal->quarantineFindings(std::move(findings), scope);
        QuarantineOutcome outcome = co_await std::move(work);
        for (const auto& item : outcome.batch.items) report.done.push_back(item.originalPath);
        // Everything that did not move counts as left in place, as the screens report it.
        for (const auto& [path, text] : outcome.errors) report.blocked.set(path, text);
        report.warnings = std::move(outcome.warnings);
        report.batch = std::move(outcome.batch);
        // What reached the disk stays done, whoever is left to hear of it.
        if (!self) co_return report;
    } else {
        RemovalDesk::Action action = _removal->replacedStep();
        if (!action) action = kind == RemovalKind::bin ? &binNow : &deleteNow;
        auto work = _removal->removeEach(std::move(targets), kind, action, scope);
        RemovalResult result = co_await std::move(work);
        report.done = std::move(result.done);
        report.blocked = std::move(result.blocked);
        report.failed = std::move(result.failed);
        if (!self) co_return report;
    }

    if (info.onBatches) {
        auto load = _removal->loadHistory();
        co_await std::move(load);
        if (!self) co_return report;
        _scan->rereadDisk();  // emptying gives space back, and a restore takes it again
        running.finish();
        _notify();
        co_return report;
    }

    // Index and findings are brought in line on a worker: the index through a connection of
    // its own in one transaction, the findings by looking at what lay under the removed paths.
    std::optional<std::string> dbPath;
    if (_scan->runNumber() == scanRun && _scan->store() && _scan->dbPath())
        dbPath = _scan->dbPath();
    const std::uint64_t version = _board->findingsVersion();
    // Shared, not copied: the plan's hundred thousand items are held once.
    auto ticks = std::make_shared<const PlanTicks>(PlanTicks::of(_board->plan()));
    std::optional<FindingsBoard::Remaining> remaining;
    Settled settled;
    std::shared_future<void> durable = _removal->takeDurable();
    if (!report.done.empty()) {
        // Named before it is awaited: g++ 12 mishandles closures made inside co_await.
        auto work =
            runOffThread([dbPath, done = report.done, findings = _board->sharedFindings(),
                          engine = *_engine, copilot = _board->copilot(), scope, ticks, durable] {
                std::pair<Settled, std::optional<FindingsBoard::Remaining>> out;
                // The index goes on a thread of its own, beside the findings: neither reads the
                // other.
                std::future<bool> indexed;
                if (dbPath)
                    indexed = std::async(std::launch::async, [&dbPath, &done] {
                        try {
                            ScanStore::open(*dbPath)->removePaths(done);
                            return true;
                        } catch (const std::exception&) {
                            return false;  // done on the interface thread's own connection below
                        }
                    });
                if (findings) {
                    out.first.gone = _goneFindings(*findings, done);
                    if (!out.first.gone.empty())
                        out.second = FindingsBoard::remaining(findings, out.first.gone, engine,
                                                              copilot, scope, *ticks);
                }
                if (indexed.valid()) out.first.indexUpdated = indexed.get();
                if (durable.valid()) durable.wait();
                return out;
            });
        auto [s, r] = co_await std::move(work);
        if (!self) co_return report;
        settled = std::move(s);
        remaining = std::move(r);
    } else if (durable.valid()) {
        auto wait = runOffThread([durable] { durable.wait(); });
        co_await std::move(wait);
        if (!self) co_return report;
    }
    if (_scan->runNumber() == scanRun && !report.done.empty()) {
        if (settled.indexUpdated)
            _scan->reloadTrail();
        else
            _scan->refreshTree(report.done);
    }
    if (_board->dropGone(settled.gone, std::move(remaining), version, *ticks, scope))
        _ai->dropResult();  // advice about the old findings no longer applies
    _scan->unselect(report.done);
    if (!approval) {
        PathMessages blocked = report.blocked;
        for (const auto& [path, text] : report.failed) blocked.set(path, text);
        _removal->setLastBlocked(std::move(blocked));
    }
    if (kind == RemovalKind::quarantine)
        Log::event("Quarantined " + std::to_string(report.done.size()) + " item(s)");
    _scan->rereadDisk();  // what the disk has free now; the index keeps the scan's figures
    if (info.changesHistory) {
        auto load = _removal->loadHistory();
        co_await std::move(load);
        if (!self) co_return report;
    }
    running.finish();
    _notify();
    // The screens have let go of the plan it replaced: what is left of it goes elsewhere.
    releaseAside(std::move(ticks));
    co_return report;
}

QCoro::Task<std::optional<QuarantineOutcome>> AppState::approvePlan() {
    const std::optional<DeletePlan>& plan = _board->plan();
    if (!plan || plan->selectedCount() == 0 || _removal->removing()) co_return std::nullopt;
    std::vector<RemovalTarget> targets;
    for (const auto& item : plan->approvedItems())
        targets.push_back(RemovalTarget{item->finding.path, item->finding.sizeBytes,
                                        item->finding.lastModified, item->source});
    const RemovalReport report = co_await remove(RemovalKind::quarantine, std::move(targets));
    QuarantineOutcome outcome;
    if (report.batch) outcome.batch = *report.batch;
    outcome.errors = report.blocked;
    outcome.warnings = report.warnings;
    co_return outcome;
}

QCoro::Task<std::optional<QuarantineOutcome>> AppState::moveSelectedToQuarantine(
    std::vector<std::string> paths) {
    if (paths.empty() || _removal->removing()) co_return std::nullopt;
    const std::string scope = _gateScope();
    const RemovalReport report = co_await remove(RemovalKind::quarantine, targetsOf(paths));
    QuarantineOutcome outcome;
    if (report.batch) {
        outcome.batch = *report.batch;
    } else {
        // Every path refused: a placeholder batch that exists only here.
        outcome.batch.id = "none";
        outcome.batch.timestamp = QDateTime::currentDateTime();
        outcome.batch.scopeRoot = scope;
    }
    outcome.errors = report.blocked;
    outcome.warnings = report.warnings;
    co_return outcome;
}

QCoro::Task<RemovalResult> AppState::moveToBin(std::vector<std::string> paths) {
    const RemovalReport report = co_await remove(RemovalKind::bin, targetsOf(paths));
    RemovalResult result{report.done, report.blocked, report.failed};
    if (report.busy) {
        for (const auto& path : paths) result.blocked.set(path, kBusy);
    }
    co_return result;
}

QCoro::Task<RemovalResult> AppState::deletePermanently(std::vector<std::string> paths) {
    const RemovalReport report = co_await remove(RemovalKind::erase, targetsOf(paths));
    RemovalResult result{report.done, report.blocked, report.failed};
    if (report.busy) {
        for (const auto& path : paths) result.blocked.set(path, kBusy);
    }
    co_return result;
}

QCoro::Task<FileActionResult> AppState::revealPath(std::string path) {
    return _removal->reveal(std::move(path), _gateScope());
}

QCoro::Task<> AppState::emptyAll() {
    std::vector<RemovalTarget> targets;
    for (const auto& batch : _removal->batches()) targets.push_back(RemovalTarget::of(batch));
    co_await remove(RemovalKind::empty, std::move(targets));
}

QCoro::Task<> AppState::emptyBatch(QuarantineBatch batch) {
    std::vector<RemovalTarget> targets{RemovalTarget::of(std::move(batch))};
    const RemovalReport report = co_await remove(RemovalKind::empty, std::move(targets));
    if (report.error) std::rethrow_exception(report.error);
}

QCoro::Task<std::optional<PathMessages>> AppState::restoreBatch(QuarantineBatch batch) {
    std::vector<RemovalTarget> targets{RemovalTarget::of(std::move(batch))};
    RemovalReport report = co_await remove(RemovalKind::restore, std::move(targets));
    if (report.busy) co_return std::nullopt;
    co_return std::move(report.failed);
}

}  // namespace vantorra
