#pragma once

#include "models/delete_plan.h"
#include "models/finding.h"
#include "models/fs_node.h"
#include "models/os_profile.h"
#include "models/quarantine.h"
#include "models/removal.h"
#include "models/theme_mode.h"
#include "services/ai/ai_result.h"
#include "services/ai/ai_settings.h"
#include "services/copilot_service.h"
#include "services/disk_space.h"
#include "services/scan/detect_progress.h"
#include "services/scanner/scan_messages.h"
#include "services/scanner/scan_refresh.h"
#include "state/scan_phase.h"
#include "state/scan_session.h"
#include "util/file_actions.h"
#include "util/ordered_path_set.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vantorra {

namespace test {
struct AppStateAccess;
}

class AiCopilot;
class AiKeyStore;
struct HostServices;
class DetectHandle;
class DetectionRunner;
class QuarantineService;
class RemovalDesk;
class SafetyEngine;
class ScanHandle;
class ScanSession;
class ScanStore;
class SettingsStore;

// The one application state object that the screens read and drive. Each area (scan,
// detection, removal, AI) keeps its own state and work in a piece this object owns; what ties
// them together (findings, plan, briefing, and which area may run when) lives here. All of it
// lives on the interface thread, and every visible change ends with `changed()`.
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

    // --- Scan, navigation, theme, tree browsing, size-list selection (state/app_state.cpp) ---
    ThemeMode themeMode() const { return _themeMode; }
    void cycleTheme();                          // system -> light -> dark -> system
    int navIndex() const { return _navIndex; }  // 0 Cleanup, 1 Visualize, 2 History, 3 Settings
    void setNav(int index);
    const std::string& scanRoot() const { return _scanRoot; }
    void setScanRoot(const std::string& path);

    ScanPhase phase() const;
    const std::optional<ScanProgress>& progress() const;
    const std::optional<ScanResult>& scanResult() const;
    ScanStore* store() const;  // null without a finished scan
    const std::optional<QString>& scanError() const;
    const std::optional<QDateTime>& scanStartedAt() const;
    ScanHandle* scanHandle() const;  // only while scanning
    const std::optional<std::string>& dbPath() const;
    std::optional<std::chrono::milliseconds> scanElapsed() const;
    std::optional<DiskUsage> diskUsage() const;

    // Runs one scan of scanRoot to its end; a second call while scanning does nothing.
    QCoro::Task<> startScan();
    // What the next scan enters; saved with the preferences, and never applied to a scan
    // already made. Each setter notifies.
    const ScanOptions& scanOptions() const { return _scanOptions; }
    void setCrossFileSystems(bool value);
    // Adds a folder once (by its bytes); an empty path is ignored.
    void addExcludedFolder(const std::string& path);
    void removeExcludedFolder(const std::string& path);
    void cancelScan();

    // Folders the finished scan did not enter (another file system, excluded), walk order.
    const std::vector<FsNode>& unscannedNodes() const;

    // Drill-down trail: scan root first, current folder last.
    std::vector<FsNode> breadcrumb() const;
    std::optional<FsNode> currentNode() const;
    void drillInto(const FsNode& node);
    void breadcrumbTo(int index);
    // Loads the node's children into it when needed and returns them.
    std::vector<FsNode> childrenOf(FsNode& node);

    // Paths ticked in the size list, in the order they were ticked.
    std::vector<std::string> selectedPaths() const { return _selection.toVector(); }
    int selectionCount() const { return static_cast<int>(_selection.size()); }
    void setSelected(const std::string& path, bool selected);
    bool isSelected(const std::string& path) const { return _selection.contains(path); }
    void selectPaths(const std::vector<std::string>& paths);
    void clearSelectedPaths();
    // --- end scan block ---

    // --- Safety, findings, plan and briefing (state/app_state_plan.cpp) ---
    const OsProfile& profile() const { return _profile; }    // the host's profile
    const SafetyEngine& engine() const { return *_engine; }  // the gate every removal passes
    const RuleBasedCopilot& copilot() const { return _copilot; }
    // None before the first detection of a scan; otherwise a copy of the current list.
    std::optional<std::vector<Finding>> findings() const {
        if (!_findings) return std::nullopt;
        return *_findings;
    }
    // The current list without a copy (null before the first detection): screens that sync on
    // every tick read it here.
    const std::shared_ptr<const std::vector<Finding>>& sharedFindings() const { return _findings; }
    // Copies share their items with the live plan.
    const std::optional<DeletePlan>& plan() const { return _plan; }
    const std::optional<CopilotBriefing>& briefing() const { return _briefing; }
    // Ticks or unticks one item; an item whose verdict is refused stays unticked. Notifies.
    void toggleItem(const std::shared_ptr<PlanItem>& item, bool value);
    // Unticks every item and notifies; does nothing without a plan.
    void clearSelection();
    // Ticks every given item whose verdict is allowed (never unticks) and notifies once.
    void selectItems(const std::vector<std::shared_ptr<PlanItem>>& items);
    // Changes whenever findings or plan are replaced (not when a tick changes).
    std::uint64_t findingsVersion() const { return _findingsVersion; }
    // --- end safety and plan ---

    // --- Removal, quarantine and history (state/app_state_removal.cpp) ---
    // The disk work of every removal, restore and emptying runs on a worker, one at a time;
    // while one runs, the others (and scans and detections) do nothing and screens disable them.
    QuarantineService& quarantine();
    bool removing() const;
    // How far the running one has come; none when idle or before its first step.
    const std::optional<RemovalProgress>& removalProgress() const;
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
    // Refusals and failures of the last size-list quarantine, Trash or delete run.
    PathMessages lastBlocked() const;
    std::vector<QuarantineBatch> batches() const;
    void refreshHistory();
    // History's restore and emptying, through `remove` with their kinds.
    QCoro::Task<> emptyAll();
    QCoro::Task<> emptyBatch(QuarantineBatch batch);  // throws the store's file-system error
    // Nothing while another removal runs.
    QCoro::Task<std::optional<PathMessages>> restoreBatch(QuarantineBatch batch);
    // One removal step for a canonical path, run on a worker: nothing on success, else the
    // error text.
    using RemovalAction = std::optional<std::string> (*)(const std::string& canonicalPath);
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
    bool detecting() const;
    DetectHandle* detectHandle() const;  // only while detecting
    const std::optional<DetectProgress>& detectProgress() const;
    bool duplicatesTruncated() const { return _duplicatesTruncated; }
    // Detection options; they affect the next detection only. Both notify.
    bool includeVenv() const;
    void setIncludeVenv(bool value);
    bool detectDuplicates() const;
    void setDetectDuplicates(bool value);
    // --- end detection ---

    // --- Scans made elsewhere: import and export (state/app_state_import.cpp) ---
    // Where the current scan came from when it was imported; none for a scan made here.
    const std::optional<ImportedFrom>& importedFrom() const;
    // An imported scan is read-only: its files may not be on this machine, so every removal
    // is refused. A scan made here (a rescan) turns it back into an ordinary one.
    bool readOnly() const { return importedFrom().has_value(); }
    static const std::string& readOnlyNote();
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
    SettingsStore* settingsStore() const;
    AiKeyStore* keyStore() const;
    const AiSettings& aiSettings() const;
    bool hasAiKey() const;
    bool keyInFallbackFile() const;
    const std::optional<AiResult>& aiResult() const;
    bool aiBusy() const;
    const std::optional<std::string>& aiError() const;
    // Enabled, complete and a key is stored.
    bool aiConfigured() const;
    // key: nothing = leave the stored key alone, "" = remove it, other text = store it.
    QCoro::Task<> saveAiSettings(AiSettings settings, std::optional<std::string> key);
    // Nothing on success, else the message to show.
    QCoro::Task<std::optional<std::string>> testAiConnection(AiSettings settings, std::string key);
    QCoro::Task<std::optional<std::string>> testAiConnectionWithStoredKey(AiSettings settings);
    // One advice run over the current findings; the outcome lands in aiResult or aiError.
    QCoro::Task<> runAiAdvice();
    void clearAiAdvice();
    // The per-request limit of AI calls (45 s; tests shorten it).
    void setAiRequestTimeout(std::chrono::milliseconds timeout);
    // --- end AI block ---

Q_SIGNALS:
    void changed();
    // Only `removalProgress` moved on: for the screens that show it (a few times a second).
    void removalProgressed();

private:
    // Tests and benchmarks seed findings and drive single steps through this.
    friend struct test::AppStateAccess;

    void _notify() { Q_EMIT changed(); }
    // Detection and AI advice started before now no longer apply (a new scan began).
    void _abandonRuns();
    // Drops findings, plan, briefing and AI advice. Detection fills it in; empty until then.
    void _clearFindings();

    // --- Safety and plan block (state/app_state_plan.cpp) ---
    // The finished scan's root, else the folder chosen for scanning.
    std::string _gateScope() const;
    // Replaces the findings and rebuilds briefing and plan (plan judged against `scope`).
    // Does not notify: the caller does once its whole step is done.
    void _applyFindings(std::vector<Finding> findings, const std::string& scope);
    // Rebuilds the plan from the current findings (none without findings). Does not notify.
    void _rebuildPlan(const std::string& scope);
    // The findings without those at `gone`, with their briefing and a plan judged against
    // `scope`. Touches no state, so it may run on a worker.
    struct Remaining {
        std::shared_ptr<const std::vector<Finding>> findings;
        CopilotBriefing briefing;
        DeletePlan plan;
    };
    static Remaining _remainingFindings(const std::shared_ptr<const std::vector<Finding>>& findings,
                                        const std::unordered_set<std::string>& gone,
                                        const SafetyEngine& engine, const RuleBasedCopilot& copilot,
                                        const std::string& scope, const PlanTicks& ticks);
    // Takes what `_remainingFindings` made as the current findings, briefing and plan.
    void _applyRemaining(Remaining remaining);
    // A plan built elsewhere from `taken` gets the ticks the user changed since.
    void _settleTicks(DeletePlan& fresh, const PlanTicks& taken) const;

    // --- Removal block (state/app_state_removal.cpp) ---
    // `remove` with the Trash or delete step replaced (tests); null keeps the kind's own.
    QCoro::Task<RemovalReport> _remove(RemovalKind kind, std::vector<RemovalTarget> targets,
                                       RemovalAction action);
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
    // The findings without AI-made ones; nothing when given nothing.
    static std::optional<std::vector<Finding>> _stripAiFindings(
        const std::optional<std::vector<Finding>>& findings);
    static std::shared_ptr<const std::vector<Finding>> _stripAiFindings(
        const std::shared_ptr<const std::vector<Finding>>& findings);
    // The nodes the AI may talk about: the largest entries and the findings' own nodes.
    FsNode _buildAdvisorTree(const std::vector<Finding>& findings);
    void _saveThemeMode();
    void _saveLastScanFolder();
    void _saveScanOptions();
    // Drops the AI result and AI-made findings (the copilot is no longer configured).
    void _dropAiAdvice();

    ThemeMode _themeMode = ThemeMode::system;
    int _navIndex = 0;
    std::string _scanRoot;
    ScanOptions _scanOptions;
    OrderedPathSet _selection;

    OsProfile _profile;
    std::unique_ptr<const SafetyEngine> _engine;
    RuleBasedCopilot _copilot;
    // Shared with the plan's items.
    std::shared_ptr<const std::vector<Finding>> _findings;
    std::optional<DeletePlan> _plan;
    std::optional<CopilotBriefing> _briefing;
    bool _duplicatesTruncated = false;
    // Changes whenever findings or plan are replaced; AI advice applies only to the version
    // it was asked about.
    std::uint64_t _findingsVersion = 0;

    bool _refreshing = false;
    std::uint64_t _indexVersion = 0;
    std::unique_ptr<ScanSession> _scan;
    std::unique_ptr<DetectionRunner> _detect;
    std::unique_ptr<RemovalDesk> _removal;
    std::unique_ptr<AiCopilot> _ai;
    struct ImportWatch;
    std::shared_ptr<ImportWatch> _import;
    bool _exporting = false;
};

}  // namespace vantorra
