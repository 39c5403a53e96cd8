/*
 * Ties the parts of the application state together: scan session, detection, findings, removals
 * and AI. Each public change updates its fields, marks them as touched, saves where needed and
 * ends in `_notify`, which flushes the parts before emitting the state's own signals. Scan,
 * detection, board and removal desk report back through callbacks to the same `_notify`. Starting
 * a scan clears what the previous one left, in a fixed order, before the new one runs.
 */
#include "state/app_state.h"

#include "platform/host.h"
#include "services/logging.h"
#include "services/safety_engine.h"
#include "services/settings_store.h"
#include "state/ai_copilot.h"
#include "state/detection_runner.h"
#include "state/findings_board.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>

namespace vantorra {

// Builds a state without key or settings store: AI settings are the defaults, no key counts as
// stored and scan options are not persisted.
AppState::AppState(std::optional<std::string> lastScanFolder, ThemeMode themeMode, QObject* parent)
    : AppState(false, false, AiSettings::defaults(), std::move(lastScanFolder), themeMode, nullptr,
               nullptr, parent) {}

AppState::AppState(bool hasAiKey, bool keyInFallbackFile, AiSettings aiSettings,
                   std::optional<std::string> lastScanFolder, ThemeMode themeMode,
                   std::shared_ptr<AiKeyStore> keyStore,
                   std::shared_ptr<SettingsStore> settingsStore, QObject* parent)
    : QObject(parent),
      _themeMode(themeMode),
      _profile(Host::profile()),
      _engine(std::make_unique<const SafetyEngine>(_profile)),
      _scan(std::make_unique<ScanSession>(*this, [this] { _notify(); })),
      _detect(std::make_unique<DetectionRunner>(*this, [this] { _notify(); })),
      _board(std::make_unique<FindingsBoard>(*_engine, [this] { _notify(); })),
      _ai(std::make_unique<AiCopilot>(*this, hasAiKey, keyInFallbackFile, std::move(aiSettings),
                                      std::move(keyStore), std::move(settingsStore))) {
    _scanRoot = lastScanFolder ? *lastScanFolder : Host::profile().homePath();
    // Fetched through `_ai` because the `settingsStore` parameter was moved into it above and is
    // now empty.
    if (SettingsStore* settings = _ai->settingsStore()) _scanOptions = settings->loadScanOptions();
    // The quarantine of the profile's home, then its batches.
    _removal = std::make_unique<RemovalDesk>(
        *this,
        [this] {
            // Removals and emptying change what the disk has free: read it again.
            _scan->rereadDisk();
            // Can run while the desk is still being constructed, so `_scan` has to exist before
            // it. That is why the desk is built last, in the body.
            _notify();
        },
        _profile.homePath(), *_engine);
}

AppState::~AppState() = default;

void AppState::_notify() {
    // The removal desk notifies once while it is built, before it is held here.
    for (StatePart* part : std::initializer_list<StatePart*>{
             _scan.get(), _detect.get(), _board.get(), _removal.get(), _ai.get()})
        if (part) part->flush();
    // The flag is cleared before the signal goes out, so a change made by a listener sets it
    // afresh and is not lost. `changed` below follows on every call, touched or not.
    if (std::exchange(_ownTouched, false)) Q_EMIT ownChanged();
    Q_EMIT changed();
}

// --- Navigation and theme ---

void AppState::setNav(int index) {
    _navIndex = index;
    // Without this mark `_notify` would emit only `changed`, not `ownChanged`.
    _touchOwn();
    _notify();
}

void AppState::cycleTheme() {
    switch (_themeMode) {
        case ThemeMode::system:
            _themeMode = ThemeMode::light;
            break;
        case ThemeMode::light:
            _themeMode = ThemeMode::dark;
            break;
        case ThemeMode::dark:
            _themeMode = ThemeMode::system;
            break;
    }
    _touchOwn();
    _saveThemeMode();
    _notify();
}

void AppState::setScanRoot(const std::string& path) {
    _scanRoot = path;
    _touchOwn();
    _saveLastScanFolder();
    // Findings belong to the root they were scanned from, so picking the same root again keeps
    // them. The comparison is by exact text: "/data" and "/data/" count as different roots.
    if (_scan->scanResult() && _scan->scanResult()->root != path) _clearFindings();
    _notify();
}

// --- Scan lifecycle ---

QCoro::Task<> AppState::startScan() {
    // A request made during a scan, removal, import, export or refresh is dropped without a
    // message, not queued.
    if (_scan->phase() == ScanPhase::scanning || _removal->removing() || _import || _exporting ||
        _refreshing)
        co_return;
    _scan->reset();
    _clearFindings();
    _scan->clearSelectionQuietly();
    // Before the store goes: a detection still reading its database keeps it until done.
    _abandonRuns();
    _scan->disposeStore();
    auto work = _scan->run(_scanRoot, _scanOptions);
    // The first wait in this method: the old results, runs and store are dealt with before it. No
    // member is used afterwards.
    co_await std::move(work);
}

void AppState::setCrossFileSystems(bool value) {
    _scanOptions.crossFileSystems = value;
    _touchOwn();
    _saveScanOptions();
    _notify();
}

void AppState::addExcludedFolder(const std::string& path) {
    auto& list = _scanOptions.excluded;
    // An empty path must stay out: `SettingsStore::decodePaths` rejects a list that contains one,
    // and the next load would then lose every excluded folder. Duplicates are matched by exact
    // text.
    if (path.empty() || std::find(list.begin(), list.end(), path) != list.end()) return;
    list.push_back(path);
    _touchOwn();
    _saveScanOptions();
    _notify();
}

void AppState::removeExcludedFolder(const std::string& path) {
    auto& list = _scanOptions.excluded;
    const auto it = std::find(list.begin(), list.end(), path);
    // An unknown path changes nothing, so there is no save and no notification.
    if (it == list.end()) return;
    list.erase(it);
    _touchOwn();
    _saveScanOptions();
    _notify();
}

void AppState::_saveScanOptions() {
    SettingsStore* settings = _ai->settingsStore();
    // Without a settings store the options last only as long as this object.
    if (!settings) return;
    try {
        settings->saveScanOptions(_scanOptions);
    } catch (const std::exception& e) {
        // Memory keeps the new value; the next start has the old one.
        Log::warn(std::string("Scan settings not saved: ") + e.what());
    }
}

void AppState::_abandonRuns() {
    // When the abandoned detection is still reading, the store is held for it. This has to happen
    // before the caller disposes of the store.
    if (_detect->abandon()) _scan->holdStoreForWorker();
    _ai->abandon();
}

}  // namespace vantorra
