#pragma once

#include "models/fs_node.h"
#include "models/theme_mode.h"
#include "services/disk_space.h"
#include "services/scan/scan_store.h"
#include "services/scanner/scanner.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantorra {

// Scan lifecycle. Text form "ScanPhase.{member}".
enum class ScanPhase { idle, scanning, done, error };
std::string scanPhaseName(ScanPhase phase);

// The one application state object. Every area adds its block below; all of it lives on the
// interface thread, and every visible change ends with `changed()`.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(std::optional<std::string> lastScanFolder = std::nullopt,
                      ThemeMode themeMode = ThemeMode::system, QObject* parent = nullptr);
    ~AppState() override;

    // --- Scan, navigation, theme, tree browsing, size-list selection (state/app_state.cpp) ---
    ThemeMode themeMode() const { return _themeMode; }
    void cycleTheme();  // system -> light -> dark -> system
    int navIndex() const { return _navIndex; }  // 0 Cleanup, 1 Visualize, 2 History, 3 Settings
    void setNav(int index);
    const std::string& scanRoot() const { return _scanRoot; }
    void setScanRoot(const std::string& path);

    ScanPhase phase() const { return _phase; }
    const std::optional<ScanProgress>& progress() const { return _progress; }
    const std::optional<ScanResult>& scanResult() const { return _scanResult; }
    ScanStore* store() const { return _store.get(); }  // null without a finished scan
    const std::optional<QString>& scanError() const { return _scanError; }
    const std::optional<QDateTime>& scanStartedAt() const { return _scanStartedAt; }
    ScanHandle* scanHandle() const { return _scanHandle.get(); }  // only while scanning
    const std::optional<std::string>& dbPath() const { return _dbPath; }
    std::optional<std::chrono::milliseconds> scanElapsed() const;
    std::optional<DiskUsage> diskUsage() const;

    // Runs one scan of scanRoot to its end; a second call while scanning does nothing.
    QCoro::Task<> startScan();
    void cancelScan();

    // Drill-down trail: scan root first, current folder last.
    std::vector<FsNode> breadcrumb() const { return _trail; }
    std::optional<FsNode> currentNode() const;
    void drillInto(const FsNode& node);
    void breadcrumbTo(int index);
    // Loads the node's children into it when needed and returns them.
    std::vector<FsNode> childrenOf(FsNode& node);

    // Paths ticked in the size list, in the order they were ticked.
    std::vector<std::string> selectedPaths() const { return _selectedOrder; }
    int selectionCount() const { return static_cast<int>(_selectedOrder.size()); }
    void setSelected(const std::string& path, bool selected);
    bool isSelected(const std::string& path) const { return _selectedSet.count(path) > 0; }
    void selectPaths(const std::vector<std::string>& paths);
    void clearSelectedPaths();
    // --- end scan block ---

Q_SIGNALS:
    void changed();

private:
    // --- Scan block (state/app_state.cpp) ---
    void _notify() { Q_EMIT changed(); }
    void _loadChildren(FsNode& node);
    std::optional<FsNode> _findNode(const std::string& path);
    static std::string _newDbPath();
    void _disposeStore();
    static void _deleteDbFiles(const std::string& path);
    void _removeSelected(const std::string& path);
    // Drops findings, plan, briefing and AI advice. Detection fills it in; empty until then.
    void _clearFindings();

    ThemeMode _themeMode = ThemeMode::system;
    int _navIndex = 0;
    std::string _scanRoot;
    ScanPhase _phase = ScanPhase::idle;
    std::optional<ScanProgress> _progress;
    std::optional<ScanResult> _scanResult;
    std::unique_ptr<ScanStore> _store;
    std::optional<QString> _scanError;
    std::optional<QDateTime> _scanStartedAt;
    std::shared_ptr<ScanHandle> _scanHandle;
    QMetaObject::Connection _scanSubscription;
    std::optional<std::string> _dbPath;
    std::vector<FsNode> _trail;
    std::vector<std::string> _selectedOrder;
    std::unordered_set<std::string> _selectedSet;
    // --- end scan block ---
};

}  // namespace vantorra
