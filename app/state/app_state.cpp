#include "state/app_state.h"

#include "platform/host.h"
#include "services/logging.h"

#include <QPointer>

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

AppState::AppState(std::optional<std::string> lastScanFolder, ThemeMode themeMode, QObject* parent)
    : AppState(false, false, AiSettings::defaults(), std::move(lastScanFolder), themeMode, nullptr,
               nullptr, parent) {}

AppState::AppState(bool hasAiKey, bool keyInFallbackFile, AiSettings aiSettings,
                   std::optional<std::string> lastScanFolder, ThemeMode themeMode,
                   std::shared_ptr<AiKeyStore> keyStore,
                   std::shared_ptr<SettingsStore> settingsStore, QObject* parent)
    : QObject(parent),
      _themeMode(themeMode),
      _settingsStore(std::move(settingsStore)),
      _keyStore(std::move(keyStore)),
      _aiSettings(std::move(aiSettings)),
      _hasAiKey(hasAiKey),
      _keyInFallbackFile(keyInFallbackFile) {
    _scanRoot = lastScanFolder ? *lastScanFolder : Host::profile().homePath();
    // Removal block: the quarantine of the profile's home, then its batches.
    _quarantine = std::make_shared<QuarantineService>(_profile.homePath(), _engine);
    _quarantine->reconcile();  // batches a killed run left without a manifest
    refreshHistory();
}

AppState::~AppState() {
    QObject::disconnect(_scanSubscription);
    if (_scanHandle) _scanHandle->cancel();
}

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
    if (_scanResult && _scanResult->root != path) _clearFindings();
    _notify();
}

// --- Scan lifecycle ---

std::optional<std::chrono::milliseconds> AppState::scanElapsed() const {
    if (!_scanStartedAt) return std::nullopt;
    return std::chrono::milliseconds(_scanStartedAt->msecsTo(QDateTime::currentDateTime()));
}

std::optional<DiskUsage> AppState::diskUsage() const {
    if (!_store) return std::nullopt;
    return _store->diskUsage();
}

QCoro::Task<> AppState::startScan() {
    if (_phase == ScanPhase::scanning || _removing) co_return;
    _phase = ScanPhase::scanning;
    _progress.reset();
    _scanResult.reset();
    _scanError.reset();
    _clearFindings();
    _trail.clear();
    _selection.clear();
    _abandonRuns();
    _disposeStore();
    _scanStartedAt = QDateTime::currentDateTime();
    _notify();
    Log::event("Scan started: " + _scanRoot);

    QPointer<AppState> self(this);
    const std::uint64_t run = ++_scanRun;
    const std::string root = _scanRoot;
    std::optional<QString> failure;
    bool cancelled = false;
    std::optional<ScanResult> finished;
    QMetaObject::Connection subscription;
    try {
        const std::string dbPath = _newDbPath();
        // Our own reference keeps the handle alive across the wait, even if cancelScan drops it.
        std::shared_ptr<ScanHandle> handle = DiskScanner::start(root, dbPath);
        _scanHandle = handle;
        subscription =
            connect(handle.get(), &ScanHandle::progress, this, [this, run](const ScanProgress& p) {
                if (run != _scanRun) return;
                _progress = p;
                _notify();
            });
        _scanSubscription = subscription;
        finished = co_await handle->result();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    if (!self) co_return;
    QObject::disconnect(subscription);
    if (run != _scanRun) {
        // Cancelled, or overtaken by a newer scan: its database is nobody's.
        if (finished && !finished->cancelled) _deleteDbFiles(finished->dbPath);
        co_return;
    }
    if (finished) {
        if (finished->cancelled) {
            cancelled = true;
        } else {
            try {
                _store = ScanStore::open(finished->dbPath);
                _scanResult = *finished;
                _dbPath = finished->dbPath;
                _trail.clear();
                if (auto rootNode = _store->root()) {
                    _loadChildren(*rootNode);
                    _trail.push_back(std::move(*rootNode));
                }
            } catch (const std::exception& e) {
                failure = QString::fromStdString(e.what());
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
        _disposeStore();
    } else {
        _phase = ScanPhase::done;
    }
    _scanHandle.reset();
    _notify();
}

void AppState::cancelScan() {
    if (_phase != ScanPhase::scanning) return;
    ++_scanRun;  // the run's late result is dropped
    if (_scanHandle) _scanHandle->cancel();
    QObject::disconnect(_scanSubscription);
    _scanHandle.reset();
    _phase = ScanPhase::idle;
    _notify();
}

std::string AppState::_newDbPath() {
    return newScanDbPath();
}

void AppState::_disposeStore() {
    if (_store) _store->dispose();
    _store.reset();
    auto taken = std::move(_dbPath);
    _dbPath.reset();
    if (!taken) return;
    // A detection still reading it deletes it once its worker has closed it.
    if (_dbsHeldByWorkers.count(*taken)) return;
    _deleteDbFiles(*taken);
}

void AppState::_deleteDbFiles(const std::string& path) {
    deleteDbQuietly(path);
}

// --- Tree browsing ---

void AppState::_loadChildren(FsNode& node) {
    if (!_store || !node.children.empty() || node.id == 0) return;
    node.children = _store->childrenOf(node);
}

std::vector<FsNode> AppState::childrenOf(FsNode& node) {
    _loadChildren(node);
    return node.children;
}

std::optional<FsNode> AppState::_findNode(const std::string& path) {
    if (!_store) return std::nullopt;
    return _store->nodeByPath(path);
}

std::optional<FsNode> AppState::currentNode() const {
    if (_trail.empty()) return std::nullopt;
    return _trail.back();
}

void AppState::drillInto(const FsNode& node) {
    if (!node.isDir || node.isRollup) return;
    FsNode entered = node;
    _loadChildren(entered);
    if (entered.children.empty()) return;
    _trail.push_back(std::move(entered));
    _notify();
}

void AppState::breadcrumbTo(int index) {
    if (index < 0 || index >= static_cast<int>(_trail.size())) return;
    _trail.resize(static_cast<size_t>(index) + 1);
    _notify();
}

// --- Size-list selection ---

void AppState::setSelected(const std::string& path, bool selected) {
    const bool changed = selected ? _selection.insert(path) : _selection.erase(path);
    if (changed) _notify();
}

void AppState::_removeSelected(const std::string& path) {
    _selection.erase(path);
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
