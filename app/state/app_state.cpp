#include "state/app_state.h"

#include "platform/host.h"
#include "services/logging.h"
#include "services/safety_engine.h"
#include "services/settings_store.h"
#include "state/ai_copilot.h"
#include "state/detection_runner.h"
#include "state/removal_desk.h"
#include "state/scan_session.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vantorra {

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
      _ai(std::make_unique<AiCopilot>(*this, hasAiKey, keyInFallbackFile, std::move(aiSettings),
                                      std::move(keyStore), std::move(settingsStore))) {
    _scanRoot = lastScanFolder ? *lastScanFolder : Host::profile().homePath();
    if (SettingsStore* settings = this->settingsStore()) _scanOptions = settings->loadScanOptions();
    // The quarantine of the profile's home, then its batches.
    _removal = std::make_unique<RemovalDesk>(
        *this,
        [this] {
            // Removals and emptying change what the disk has free: read it again.
            _scan->rereadDisk();
            _notify();
        },
        [this] { Q_EMIT removalProgressed(); }, _profile.homePath(), *_engine);
}

AppState::~AppState() = default;

// --- Navigation and theme ---

void AppState::setNav(int index) {
    _navIndex = index;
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
    _saveThemeMode();
    _notify();
}

void AppState::setScanRoot(const std::string& path) {
    _scanRoot = path;
    _saveLastScanFolder();
    if (scanResult() && scanResult()->root != path) _clearFindings();
    _notify();
}

// --- Scan lifecycle ---

ScanPhase AppState::phase() const {
    return _scan->phase();
}

const std::optional<ScanProgress>& AppState::progress() const {
    return _scan->progress();
}

const std::optional<ScanResult>& AppState::scanResult() const {
    return _scan->scanResult();
}

ScanStore* AppState::store() const {
    return _scan->store();
}

const std::optional<QString>& AppState::scanError() const {
    return _scan->scanError();
}

const std::optional<QDateTime>& AppState::scanStartedAt() const {
    return _scan->scanStartedAt();
}

ScanHandle* AppState::scanHandle() const {
    return _scan->scanHandle();
}

const std::optional<std::string>& AppState::dbPath() const {
    return _scan->dbPath();
}

std::optional<std::chrono::milliseconds> AppState::scanElapsed() const {
    return _scan->elapsed();
}

std::optional<DiskUsage> AppState::diskUsage() const {
    return _scan->diskUsage();
}

QCoro::Task<> AppState::startScan() {
    if (_scan->phase() == ScanPhase::scanning || _removal->removing() || _import || _exporting ||
        _refreshing)
        co_return;
    _scan->reset();
    _clearFindings();
    _selection.clear();
    // Before the store goes: a detection still reading its database keeps it until done.
    _abandonRuns();
    _scan->disposeStore();
    auto work = _scan->run(_scanRoot, _scanOptions);
    co_await std::move(work);
}

void AppState::setCrossFileSystems(bool value) {
    _scanOptions.crossFileSystems = value;
    _saveScanOptions();
    _notify();
}

void AppState::addExcludedFolder(const std::string& path) {
    auto& list = _scanOptions.excluded;
    if (path.empty() || std::find(list.begin(), list.end(), path) != list.end()) return;
    list.push_back(path);
    _saveScanOptions();
    _notify();
}

void AppState::removeExcludedFolder(const std::string& path) {
    auto& list = _scanOptions.excluded;
    const auto it = std::find(list.begin(), list.end(), path);
    if (it == list.end()) return;
    list.erase(it);
    _saveScanOptions();
    _notify();
}

void AppState::_saveScanOptions() {
    SettingsStore* settings = settingsStore();
    if (!settings) return;
    try {
        settings->saveScanOptions(_scanOptions);
    } catch (const std::exception& e) {
        // Memory keeps the new value; the next start has the old one.
        Log::warn(std::string("Scan settings not saved: ") + e.what());
    }
}

void AppState::cancelScan() {
    _scan->cancel();
}

void AppState::_abandonRuns() {
    if (_detect->abandon()) _scan->holdStoreForWorker();
    _ai->abandon();
}

// --- Tree browsing ---

const std::vector<FsNode>& AppState::unscannedNodes() const {
    return _scan->unscanned();
}

std::vector<FsNode> AppState::breadcrumb() const {
    return _scan->trail();
}

std::vector<FsNode> AppState::childrenOf(FsNode& node) {
    _scan->loadChildren(node);
    return node.children;
}

std::optional<FsNode> AppState::currentNode() const {
    return _scan->currentNode();
}

void AppState::drillInto(const FsNode& node) {
    _scan->drillInto(node);
}

void AppState::breadcrumbTo(int index) {
    _scan->breadcrumbTo(index);
}

// --- Size-list selection ---

void AppState::setSelected(const std::string& path, bool selected) {
    const bool changed = selected ? _selection.insert(path) : _selection.erase(path);
    if (changed) _notify();
}

void AppState::selectPaths(const std::vector<std::string>& paths) {
    for (const auto& p : paths) _selection.insert(p);
    _notify();
}

void AppState::clearSelectedPaths() {
    if (_selection.empty()) return;
    _selection.clear();
    _notify();
}

}  // namespace vantorra
