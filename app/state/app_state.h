#pragma once

#include "models/finding.h"
#include "models/fs_node.h"
#include "models/os_profile.h"
#include "models/quarantine.h"
#include "models/removal.h"
#include "models/theme_mode.h"
#include "services/ai/ai_settings.h"
#include "services/disk_space.h"
#include "services/scanner/scan_messages.h"
#include "services/scanner/scan_refresh.h"
#include "util/file_actions.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantorra {

class AiCopilot;
class AiKeyStore;
struct HostServices;
class DetectionRunner;
class FindingsBoard;
class QuarantineService;
class RemovalDesk;
class SafetyEngine;
class ScanSession;
class SettingsStore;

// The one application state object that the screens read and drive. Each area (scan,
// detection, findings and plan, removal, AI) is a part this object owns, with its own signals;
// what ties them together (which area may run when, and the operations that span several) lives
// here. All of it lives on the interface thread, and every visible change ends with `changed()`.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(std::optional<std::string> lastScanFolder = std::nullopt,
                      ThemeMode themeMode = ThemeMode::system, QObject* parent = nullptr);
    // What start-up loaded; without stores nothing is persisted and no key is read.
    AppState(bool hasAiKey, bool keyInFallbackFile, AiSettings aiSettings,
             std::optional<std::string> lastScanFolder, ThemeMode themeMode,
             std::shared_ptr<AiKeyStore> keyStore, std::shared_ptr<SettingsStore> settingsStore,
             QObject* parent = nullptr);
    ~AppState() override;

    // The parts, each with its own signals: a screen reads and listens to the ones it shows.
    ScanSession& scan() const { return *_scan; }
    DetectionRunner& detection() const { return *_detect; }
    FindingsBoard& board() const { return *_board; }
    RemovalDesk& removal() const { return *_removal; }
    AiCopilot& ai() const { return *_ai; }

    // --- Navigation, theme, scan folder and options (state/app_state.cpp) ---
    ThemeMode themeMode() const { return _themeMode; }
    void cycleTheme();                          // system -> light -> dark -> system
    int navIndex() const { return _navIndex; }  // 0 Cleanup, 1 Visualize, 2 History, 3 Settings
    void setNav(int index);
    const std::string& scanRoot() const { return _scanRoot; }
    void setScanRoot(const std::string& path);

    // Runs one scan of scanRoot to its end; a second call while scanning does nothing.
    QCoro::Task<> startScan();
    // What the next scan enters; saved with the preferences, and never applied to a scan
    // already made. Each setter notifies.
    const ScanOptions& scanOptions() const { return _scanOptions; }
    void setCrossFileSystems(bool value);
    // Adds a folder once (by its bytes); an empty path is ignored.
    void addExcludedFolder(const std::string& path);
    void removeExcludedFolder(const std::string& path);
    // --- end ---

    const OsProfile& profile() const { return _profile; }    // the host's profile
    const SafetyEngine& engine() const { return *_engine; }  // the gate every removal passes

    // --- Removal (state/app_state_removal.cpp) ---
    // The disk work of every removal, restore and emptying runs on a worker, one at a time;
    // while one runs, the others (and scans and detections) do nothing and screens disable them.
    // The one road of every quarantine, Trash and permanent delete: refuses as a whole ("busy")
    // while another removal or a scan runs; otherwise acts on each target after a fresh verdict
    // on a worker, then brings index, trail, selection, findings (ticks kept, by path) and
    // history in line off this thread, and notifies once. Progress is relayed a few times a
    // second. Targets that carry their finding quarantine as that finding.
    QCoro::Task<RemovalReport> remove(RemovalKind kind, std::vector<RemovalTarget> targets);
    // Quarantines the plan's approved findings; none without a plan, without ticked items or
    // while another removal runs.
    QCoro::Task<std::optional<QuarantineOutcome>> approvePlan();
    // Quarantines paths ticked in the size list; none for an empty list or while busy.
    QCoro::Task<std::optional<QuarantineOutcome>> moveSelectedToQuarantine(
        std::vector<std::string> paths);
    // While another removal runs, every path comes back blocked.
    QCoro::Task<RemovalResult> moveToBin(std::vector<std::string> paths);
    QCoro::Task<RemovalResult> deletePermanently(std::vector<std::string> paths);
    QCoro::Task<FileActionResult> revealPath(std::string path);
    // History's restore and emptying, through `remove` with their kinds.
    QCoro::Task<> emptyAll();
    QCoro::Task<> emptyBatch(QuarantineBatch batch);  // throws the store's file-system error
    // Nothing while another removal runs.
    QCoro::Task<std::optional<PathMessages>> restoreBatch(QuarantineBatch batch);
    // --- end removal block ---

    // --- When space comes back (state/app_state_disk.cpp) ---
    // What emptying the system Trash would give back once `targets` are in it, by disk: each
    // file system's Trash lies on it, so nothing comes back before. Worked out on a worker.
    QCoro::Task<std::vector<DiskShare>> binFreesOnEmptying(std::vector<RemovalTarget> targets);
    // What emptying each batch, or all of them, would give back, and on which disk. On a worker.
    QCoro::Task<FreedOnDisk> quarantineFreesOnEmptying(std::vector<QuarantineBatch> batches);
    // --- end ---

    // --- Refresh in place (state/app_state_refresh.cpp) ---
    // Rescans one folder of the finished scan on a worker and updates the index in place (its
    // rows replaced, its ancestors' totals moved), then the trail, the size list and the
    // findings that no longer exist under it; the scan options in force apply to it. Nothing
    // while a scan, detection, removal or another refresh runs, or without a finished scan.
    QCoro::Task<std::optional<RefreshOutcome>> refreshFolder(std::string path);
    bool refreshing() const { return _refreshing; }
    // Changes whenever the index changed in place under the screens (a refresh).
    std::uint64_t indexVersion() const { return _indexVersion; }
    // --- end refresh ---
    // --- Detection (state/app_state_detect.cpp) ---
    // Detects clutter over the finished scan, then builds briefing and plan. Does nothing
    // without a finished scan and open store, or while a detection runs.
    QCoro::Task<> runCleanupScan();
    // --- end detection ---

    // --- Scans made elsewhere: import and export (state/app_state_import.cpp) ---
    // An imported scan is read-only (`scan().readOnly()`): every removal is refused.
    // Imports an ncdu/gdu JSON export (gzip too) into a new index on a worker and, once it is
    // whole, shows it in place of the current scan. Nothing on success or cancel; otherwise
    // the message to show, and the current scan stays as it was. Refused while a scan,
    // detection, removal, import or export runs.
    QCoro::Task<std::optional<std::string>> openScanFile(std::string file);
    bool importing() const { return _import != nullptr; }
    // Bytes of the file read so far and its size (0 when unknown), while importing.
    std::pair<std::uint64_t, std::uint64_t> importProgress() const;
    void cancelImport();
    // Writes the current scan as an ncdu JSON export on a worker. Nothing on success,
    // otherwise the message to show.
    QCoro::Task<std::optional<std::string>> exportScan(std::string file);
    bool exporting() const { return _exporting; }
    // --- end import block ---

    // --- AI copilot, preferences and start-up (state/app_state_ai.cpp) ---
    // Builds the stores on the credentials and preferences of `services` (both needed), loads
    // AI settings, theme, last folder and the key status.
    static QCoro::Task<std::unique_ptr<AppState>> bootstrap(HostServices services);
    // key: nothing = leave the stored key alone, "" = remove it, other text = store it.
    QCoro::Task<> saveAiSettings(AiSettings settings, std::optional<std::string> key);
    // One advice run over the current findings; the outcome lands in the AI part's result or
    // error.
    QCoro::Task<> runAiAdvice();
    void clearAiAdvice();
    // --- end AI block ---

Q_SIGNALS:
    // Every operation that changes something the screens show ends with it, after the
    // `changed()` of each part it touched: the window's own frame (navigation, theme) and
    // the screens that show the folder, options and busy flags kept here listen to it.
    void changed();
    // The state's own fields (navigation, theme, scan folder and options, refresh, import and
    // export) changed; emitted before `changed()`.
    void ownChanged();

private:
    void _notify();
    void _touchOwn() { _ownTouched = true; }
    // Detection and AI advice started before now no longer apply (a new scan began).
    void _abandonRuns();
    // Drops findings, plan, briefing and AI advice. Detection fills it in; empty until then.
    void _clearFindings();

    // The finished scan's root, else the folder chosen for scanning.
    std::string _gateScope() const;
    // Replaces the findings and rebuilds briefing and plan; does not notify.
    void _applyFindings(std::vector<Finding> findings, const std::string& scope);
    // --- Removal block (state/app_state_removal.cpp) ---
    // Findings at or under `done` that are gone from the disk; an entry that cannot be looked
    // at for another reason than being missing is not gone. Runs on a worker.
    static std::unordered_set<std::string> _goneFindings(const std::vector<Finding>& findings,
                                                         const std::vector<std::string>& done);

    // --- Refresh block (state/app_state_refresh.cpp) ---
    // Puts restored paths under the scan's root back into the index, then the trail.
    // Does not notify: the restore that calls it does once at its end.
    QCoro::Task<> _putBackRestored(std::vector<std::string> paths);
    // Takes in what a refresh of `refreshed` left on the disk: findings there that are gone
    // drop out with their plan and briefing rebuilt, and the trail is read again.
    QCoro::Task<> _afterRefresh(std::vector<std::string> refreshed, std::uint64_t scanRun);
    // --- AI block (state/app_state_ai.cpp) ---
    void _saveThemeMode();
    void _saveLastScanFolder();
    void _saveScanOptions();
    // Drops the AI result and AI-made findings (the copilot is no longer configured).
    void _dropAiAdvice();

    ThemeMode _themeMode = ThemeMode::system;
    int _navIndex = 0;
    std::string _scanRoot;
    ScanOptions _scanOptions;

    OsProfile _profile;
    std::unique_ptr<const SafetyEngine> _engine;

    bool _refreshing = false;
    std::uint64_t _indexVersion = 0;
    std::unique_ptr<ScanSession> _scan;
    std::unique_ptr<DetectionRunner> _detect;
    std::unique_ptr<FindingsBoard> _board;
    std::unique_ptr<RemovalDesk> _removal;
    std::unique_ptr<AiCopilot> _ai;
    struct ImportWatch;
    std::shared_ptr<ImportWatch> _import;
    bool _exporting = false;
    bool _ownTouched = false;
};

}  // namespace vantorra
