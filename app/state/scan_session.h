#pragma once

#include "models/fs_node.h"
#include "services/disk_space.h"
#include "services/scanner/scan_messages.h"
#include "state/scan_phase.h"
#include "state/state_part.h"
#include "util/ordered_path_set.h"
#include "util/run_guard.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QMetaObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantorra {

class ScanHandle;
class ScanStore;

// Where a scan made elsewhere and imported came from, as its index's meta records it.
struct ImportedFrom {
    std::string file;
    std::string progname;
    std::optional<QDateTime> date;  // when the other tool made it, if the file says
};

// The imported marker of an open index; none for a scan made on this machine.
std::optional<ImportedFrom> importedFromMeta(ScanStore& store);

// The scan area of the application state: the running scan, the store of the last finished one
// with its database files, the drill-down trail over it and the paths ticked in its size list.
// Interface thread only.
class ScanSession : public StatePart {
    Q_OBJECT
public:
    // `owner` is the state: the context of every connection, and gone once the state is.
    ScanSession(QObject& owner, std::function<void()> notify);
    ~ScanSession() override;

    ScanPhase phase() const { return _phase; }
    const std::optional<ScanProgress>& progress() const { return _progress; }
    const std::optional<ScanResult>& scanResult() const { return _scanResult; }
    ScanStore* store() const { return _store.get(); }
    const std::optional<QString>& scanError() const { return _scanError; }
    const std::optional<QDateTime>& scanStartedAt() const { return _scanStartedAt; }
    ScanHandle* scanHandle() const { return _scanHandle.get(); }
    const std::optional<std::string>& dbPath() const { return _dbPath; }
    std::optional<std::chrono::milliseconds> elapsed() const;
    // The disk figures the scan stored, or those read again after a removal or an emptying.
    std::optional<DiskUsage> diskUsage() const;
    // Reads the scanned folder's file system again (after a removal or an emptying); the
    // index's own figures stay as the scan found them.
    void rereadDisk();
    // Changes with every scan start and cancel: work begun under an older number is stale.
    std::uint64_t runNumber() const { return _scanRuns.generation(); }

    // The first step of a new scan: scanning, with nothing left of the last one but its store.
    void reset();
    // Closes the store and deletes its database files, unless a worker still reads them.
    void disposeStore();
    // Runs one scan of `root` to its end; the caller has reset and disposed first.
    QCoro::Task<> run(std::string root, ScanOptions options = {});
    // Takes a finished index made elsewhere (an import) as the current scan in place of the
    // last one, which it disposes of. Throws when the index cannot be opened; then nothing
    // changes and the index stays the caller's. Does not notify.
    void adopt(const std::string& dbPath, const std::string& root);
    // Where the current scan came from when it was imported; none for a scan made here.
    const std::optional<ImportedFrom>& imported() const { return _imported; }
    // An imported scan is read-only: its files may not be on this machine, so every removal
    // is refused. A scan made here (a rescan) turns it back into an ordinary one.
    bool readOnly() const { return _imported.has_value(); }
    static const std::string& readOnlyNote();
    // Stops the running scan and notifies; does nothing unless scanning.
    void cancel();

    // A stale detection's worker still reads the current database: it stays until released.
    void holdStoreForWorker();
    // That worker has let go of `dbPath`: deleted now unless it is the open store's.
    void releaseFromWorker(const std::string& dbPath);

    // Folders the finished scan did not enter (another file system, excluded), walk order.
    const std::vector<FsNode>& unscanned() const { return _unscanned; }

    // Drill-down trail: scan root first, current folder last.
    const std::vector<FsNode>& trail() const { return _trail; }
    std::vector<FsNode> breadcrumb() const { return _trail; }  // a copy the caller may keep
    std::optional<FsNode> currentNode() const;
    void drillInto(const FsNode& node);  // notifies when the node was entered
    void breadcrumbTo(int index);        // notifies when the index is on the trail
    // Fills the node's children from the store when it has none yet.
    void loadChildren(FsNode& node);
    // Loads the node's children into it when needed and returns them.
    std::vector<FsNode> childrenOf(FsNode& node);
    std::optional<FsNode> findNode(const std::string& path);
    // Takes removed paths out of the index and rebuilds the trail from it.
    void refreshTree(const std::vector<std::string>& paths);
    // Reads the trail and the current folder's children again (the index changed elsewhere).
    void reloadTrail();

    // Paths ticked in the size list, in the order they were ticked. Changes notify.
    std::vector<std::string> selectedPaths() const { return _selection.toVector(); }
    int selectionCount() const { return static_cast<int>(_selection.size()); }
    bool isSelected(const std::string& path) const { return _selection.contains(path); }
    void setSelected(const std::string& path, bool selected);
    void selectPaths(const std::vector<std::string>& paths);
    void clearSelectedPaths();
    // Unticks paths without notifying (a new scan, a removal); the caller notifies.
    void clearSelectionQuietly();
    void unselect(const std::vector<std::string>& paths);

private:
    static void _deleteDbFiles(const std::string& path);

    QObject& _owner;
    std::function<void()> _notify;
    ScanPhase _phase = ScanPhase::idle;
    std::optional<ScanProgress> _progress;
    std::optional<ScanResult> _scanResult;
    std::unique_ptr<ScanStore> _store;
    std::optional<DiskUsage> _diskNow;
    std::optional<QString> _scanError;
    std::optional<QDateTime> _scanStartedAt;
    std::shared_ptr<ScanHandle> _scanHandle;
    QMetaObject::Connection _scanSubscription;
    std::optional<std::string> _dbPath;
    std::vector<FsNode> _trail;
    std::vector<FsNode> _unscanned;
    OrderedPathSet _selection;
    std::optional<ImportedFrom> _imported;
    // Each scan run, and each cancel, takes a new number; a run whose number is no longer
    // current is stale and leaves the state alone.
    RunGuard _scanRuns;
    // Scan databases a stale detection still has open: deleted once its worker has closed them.
    std::unordered_set<std::string> _dbsHeldByWorkers;
};

}  // namespace vantorra
