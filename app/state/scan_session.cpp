/*
 * Runs one disk scan at a time and serves the folder tree of the finished one from its database
 * index. A new scan goes through reset(), disposeStore() and run(), while adopt() puts an index
 * made elsewhere in the same place without scanning. Both ways fill the same state: the open
 * store, its database path, the unscanned folders and a trail that starts at the scan root. Each
 * run holds a number from _scanRuns, and a run whose number has been overtaken leaves that state
 * alone when it wakes.
 */
#include "state/scan_session.h"

#include "services/disk_space.h"
#include "services/logging.h"
#include "services/scan/ncdu_import.h"
#include "services/scan/scan_store.h"
#include "services/scanner/scanner.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <utility>

namespace vantorra {

std::string scanPhaseName(ScanPhase phase) {
    switch (phase) {
        case ScanPhase::scanning:
            return "ScanPhase.scanning";
        case ScanPhase::done:
            return "ScanPhase.done";
        case ScanPhase::error:
            return "ScanPhase.error";
        case ScanPhase::idle:
            break;
    }
    return "ScanPhase.idle";
}

// The file entry is the marker: without it the index counts as scanned here, whatever else its
// meta holds. A missing program name becomes an empty string, and a missing, zero or negative
// timestamp leaves the date unset instead of showing 1970.
std::optional<ImportedFrom> importedFromMeta(ScanStore& store) {
    auto file = store.metaString(kMetaImportedFrom);
    if (!file) return std::nullopt;
    ImportedFrom from;
    from.file = std::move(*file);
    from.progname = store.metaString(kMetaImportProgname).value_or(std::string());
    const std::int64_t seconds = store.metaInt(kMetaImportTimestamp).value_or(0);
    if (seconds > 0) from.date = QDateTime::fromSecsSinceEpoch(seconds);
    return from;
}

ScanSession::ScanSession(QObject& owner, std::function<void()> notify)
    : _owner(owner), _notify(std::move(notify)) {}

ScanSession::~ScanSession() {
    // Disconnected before cancelling, because the progress lambda captures this object while its
    // context is the owner, so the connection would not end with this object by itself.
    QObject::disconnect(_scanSubscription);
    if (_scanHandle) _scanHandle->cancel();
}

std::optional<std::chrono::milliseconds> ScanSession::elapsed() const {
    if (!_scanStartedAt) return std::nullopt;
    return std::chrono::milliseconds(_scanStartedAt->msecsTo(QDateTime::currentDateTime()));
}

std::optional<DiskUsage> ScanSession::diskUsage() const {
    if (!_store) return std::nullopt;
    if (_diskNow) return _diskNow;
    return _store->diskUsage();
}

void ScanSession::rereadDisk() {
    // Only where the scan showed disk figures; the index keeps the scan's own.
    if (!_store || !_scanResult || !_store->diskUsage()) return;
    // When the file system cannot be read, the figures shown so far stay.
    if (auto now = DiskSpace::forPath(_scanResult->root)) {
        _diskNow = now;
        touch();
    }
}

// Does not notify: run() does so once it has also set the start time.
void ScanSession::reset() {
    touch();
    _phase = ScanPhase::scanning;
    _progress.reset();
    _scanResult.reset();
    _scanError.reset();
    _trail.clear();
    _unscanned.clear();
    _imported.reset();
}

void ScanSession::adopt(const std::string& dbPath, const std::string& root) {
    touch();
    std::unique_ptr<ScanStore> store = ScanStore::open(dbPath);
    std::optional<ImportedFrom> imported = importedFromMeta(*store);
    std::vector<FsNode> unscanned = store->unscannedNodes();
    std::optional<FsNode> rootNode = store->root();
    // What the new index had to give is in locals by now, so a throw above leaves the last scan
    // whole. The disposal has to come before _dbPath takes the new path, or it would delete the
    // files just opened.
    disposeStore();
    _scanRuns.invalidate();  // work begun over the last scan no longer applies
    _store = std::move(store);
    _dbPath = dbPath;
    _scanResult = ScanResult{dbPath, root, false};
    _scanError.reset();
    _progress.reset();
    _phase = ScanPhase::done;
    _imported = std::move(imported);
    _unscanned = std::move(unscanned);
    _trail.clear();
    if (rootNode) {
        loadChildren(*rootNode);
        _trail.push_back(std::move(*rootNode));
    }
}

QCoro::Task<> ScanSession::run(std::string root, ScanOptions options) {
    touch();
    _scanStartedAt = QDateTime::currentDateTime();
    _notify();
    Log::event("Scan started: " + root);

    // The owner may go while the coroutine waits, so this local pointer is what tells, after the
    // wait, whether members may still be used.
    QPointer<QObject> self(&_owner);
    const RunGuard::Run run = _scanRuns.begin();
    std::optional<QString> failure;
    bool cancelled = false;
    std::optional<ScanResult> finished;
    QMetaObject::Connection subscription;
    try {
        const std::string dbPath = newScanDbPath();
        // Our own reference keeps the handle alive across the wait, even if cancel drops it.
        std::shared_ptr<ScanHandle> handle = DiskScanner::start(root, dbPath, std::move(options));
        _scanHandle = handle;
        subscription = QObject::connect(handle.get(), &ScanHandle::progress, &_owner,
                                        [this, run](const ScanProgress& p) {
                                            // A report already on its way when the scan was
                                            // cancelled or overtaken must not overwrite the newer
                                            // state.
                                            if (!run.current()) return;
                                            _progress = p;
                                            touch();
                                            _notify();
                                        });
        _scanSubscription = subscription;
        finished = co_await handle->result();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    if (!self) co_return;
    QObject::disconnect(subscription);
    if (!run.current()) {
        // Cancelled, or overtaken by a newer scan: its database is nobody's.
        if (finished && !finished->cancelled) _deleteDbFiles(finished->dbPath);
        co_return;
    }
    if (finished) {
        // cancel() makes the run stale, which ends it above. This branch serves a result that says
        // cancelled while the run is still the current one.
        if (finished->cancelled) {
            cancelled = true;
        } else {
            try {
                _store = ScanStore::open(finished->dbPath);
                _scanResult = *finished;
                _dbPath = finished->dbPath;
                _trail.clear();
                _unscanned = _store->unscannedNodes();
                _imported = importedFromMeta(*_store);
                if (auto rootNode = _store->root()) {
                    loadChildren(*rootNode);
                    _trail.push_back(std::move(*rootNode));
                }
            } catch (const std::exception& e) {
                failure = QString::fromStdString(e.what());
                // If opening failed, _dbPath is still empty and disposeStore() below would find
                // nothing to delete, so the files go here. After a later failure _dbPath is set
                // and disposeStore() closes the store and deletes them.
                if (!_dbPath) _deleteDbFiles(finished->dbPath);
            }
        }
    }

    if (cancelled) {
        _phase = ScanPhase::idle;
        _scanResult.reset();
    } else if (failure) {
        _scanError = failure;
        _phase = ScanPhase::error;
        _scanResult.reset();
        disposeStore();
    } else {
        _phase = ScanPhase::done;
    }
    _scanHandle.reset();
    touch();
    _notify();
}

// Sets the idle phase itself, since the invalidated run returns at its stale check without
// touching the state.
void ScanSession::cancel() {
    if (_phase != ScanPhase::scanning) return;
    _scanRuns.invalidate();  // the run's late result is dropped
    if (_scanHandle) _scanHandle->cancel();
    QObject::disconnect(_scanSubscription);
    _scanHandle.reset();
    _phase = ScanPhase::idle;
    touch();
    _notify();
}

void ScanSession::disposeStore() {
    touch();
    // The store is closed before its files are deleted.
    if (_store) _store->dispose();
    _store.reset();
    _diskNow.reset();
    // Moving out of an optional leaves it engaged with an emptied string, hence the explicit reset
    // that follows.
    auto taken = std::move(_dbPath);
    _dbPath.reset();
    if (!taken) return;
    // A detection still reading it deletes it once its worker has closed it.
    if (_dbsHeldByWorkers.count(*taken)) return;
    _deleteDbFiles(*taken);
}

void ScanSession::_deleteDbFiles(const std::string& path) {
    deleteDbQuietly(path);
}

void ScanSession::holdStoreForWorker() {
    if (_dbPath) _dbsHeldByWorkers.insert(*_dbPath);
}

void ScanSession::releaseFromWorker(const std::string& dbPath) {
    // A path that was not held is ignored. One that is still the current database just loses its
    // hold, and disposeStore() deletes it later.
    if (_dbsHeldByWorkers.erase(dbPath) && _dbPath != dbPath) _deleteDbFiles(dbPath);
}

// --- Tree browsing ---

void ScanSession::loadChildren(FsNode& node) {
    // Children already present count as loaded, so a folder with none is asked for again on each
    // call.
    if (!_store || !node.children.empty() || node.id == 0) return;
    node.children = _store->childrenOf(node);
}

std::vector<FsNode> ScanSession::childrenOf(FsNode& node) {
    loadChildren(node);
    return node.children;
}

std::optional<FsNode> ScanSession::findNode(const std::string& path) {
    if (!_store) return std::nullopt;
    return _store->nodeByPath(path);
}

std::optional<FsNode> ScanSession::currentNode() const {
    if (_trail.empty()) return std::nullopt;
    return _trail.back();
}

void ScanSession::drillInto(const FsNode& node) {
    if (!node.isDir || node.isRollup) return;
    // Works on a copy, so the caller's node stays as it was; a folder without children is not
    // entered and nobody is notified.
    FsNode entered = node;
    loadChildren(entered);
    if (entered.children.empty()) return;
    _trail.push_back(std::move(entered));
    touch();
    _notify();
}

void ScanSession::breadcrumbTo(int index) {
    if (index < 0 || index >= static_cast<int>(_trail.size())) return;
    // With four folders on the trail, index 1 keeps the first two.
    _trail.resize(static_cast<size_t>(index) + 1);
    touch();
    _notify();
}

void ScanSession::refreshTree(const std::vector<std::string>& paths) {
    if (!_store) return;
    touch();
    _store->removePaths(paths);
    reloadTrail();
}

void ScanSession::reloadTrail() {
    if (!_store) return;
    touch();
    std::vector<FsNode> fresh;
    for (size_t i = 0; i < _trail.size(); ++i) {
        // The trail is cut at the first folder the index no longer has: root, A, A/B becomes root,
        // A once A/B is removed.
        const std::optional<FsNode> node =
            i == 0 ? _store->root() : _store->nodeByPath(_trail[i].path);
        if (!node) break;
        fresh.push_back(*node);
    }
    _trail = std::move(fresh);
    if (!_trail.empty()) loadChildren(_trail.back());
    _store->reloadUnscanned();
    _unscanned = _store->unscannedNodes();
}

// --- Size-list selection ---

void ScanSession::setSelected(const std::string& path, bool selected) {
    const bool changed = selected ? _selection.insert(path) : _selection.erase(path);
    if (!changed) return;
    touch();
    _notify();
}

void ScanSession::selectPaths(const std::vector<std::string>& paths) {
    // One notification covers the whole list, where setSelected() would send one for each path.
    for (const auto& p : paths) _selection.insert(p);
    touch();
    _notify();
}

void ScanSession::clearSelectedPaths() {
    if (_selection.empty()) return;
    _selection.clear();
    touch();
    _notify();
}

void ScanSession::clearSelectionQuietly() {
    if (_selection.empty()) return;
    _selection.clear();
    touch();
}

void ScanSession::unselect(const std::vector<std::string>& paths) {
    for (const auto& p : paths)
        if (_selection.erase(p)) touch();
}

const std::string& ScanSession::readOnlyNote() {
    // The macro marks the text for translation but returns it untranslated, so whoever shows it
    // has to translate it in this context.
    static const std::string note = QT_TRANSLATE_NOOP(
        "vantorra::CoreText",
        "Imported scan: these files may not be on this machine, so nothing can be removed "
        "from here.");
    return note;
}

}  // namespace vantorra
