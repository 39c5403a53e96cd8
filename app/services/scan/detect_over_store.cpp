#include "services/scan/detect_over_store.h"

#include "platform/host.h"
#include "services/scan/duplicate_hasher.h"
#include "services/scan/nested_paths.h"
#include "services/scan/scan_store.h"

#include <QDateTime>
#include <QMetaObject>
#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <deque>
#include <variant>
#include <mutex>
#include <set>
#include <utility>

namespace vantorra {

namespace {

constexpr std::int64_t kDayMillis = 86400000;

const std::set<std::string>& browserNames() {
    static const std::set<std::string> names = {"google-chrome", "chromium",       "mozilla",
                                                "firefox",       "BraveSoftware",  "microsoft-edge",
                                                "vivaldi",       "opera"};
    return names;
}

const std::vector<std::string>& packageCacheLocations() {
    static const std::vector<std::string> locations = {
        ".npm",           ".cache/pip",     ".cache/yarn",           ".cache/pnpm",
        ".gradle/caches", ".m2/repository", ".cargo/registry/cache", ".cache/go-build"};
    return locations;
}

// Artifact folder names, in query order, with the file that must sit beside them ("" for none).
const std::vector<std::pair<std::string, std::string>>& artifactMarkers() {
    static const std::vector<std::pair<std::string, std::string>> markers = {
        {"node_modules", "package.json"}, {".next", "package.json"}, {"dist", "package.json"},
        {"build", "build.gradle"},        {"target", "Cargo.toml"},  {".gradle", "build.gradle"},
        {"__pycache__", ""},              {"DerivedData", ""},       {".dart_tool", "pubspec.yaml"}};
    return markers;
}

}  // namespace

// --- The worker-side detector ---

namespace detail {

StoreDetector::StoreDetector(const DetectConfig& config, DetectSend send, ScanStore& store,
                             const std::atomic<bool>* stop)
    : _store(store),
      _config(config),
      _send(std::move(send)),
      _profile(OsProfile::forHost(config.family, config.home)),
      _engine(OsProfile::forHost(config.family, config.home)),
      _stop(stop) {}

bool StoreDetector::_isHost() const { return _config.family == Host::family(); }

std::int64_t StoreDetector::_cutoffMillis(std::int64_t days) const {
    return QDateTime::currentMSecsSinceEpoch() - days * kDayMillis;
}

std::int64_t StoreDetector::_daysSince(const FsNode& node) const {
    if (!node.lastModified) return 0;
    return node.lastModified->msecsTo(QDateTime::currentDateTime()) / kDayMillis;
}

void StoreDetector::_checkStop() const {
    if (_stop && _stop->load()) throw DetectStopped();
}

std::string StoreDetector::_basename(const std::string& path, const std::string& sep) {
    const auto at = path.rfind(sep);
    return at == std::string::npos ? path : path.substr(at + sep.size());
}

DetectResult StoreDetector::run() {
    _send(DetectProgress{"categories", 0, std::nullopt});
    _checkStop();
    _trash();
    _appCaches();
    _packageCaches();
    _checkStop();
    _devArtifacts();
    _checkStop();
    _tempFiles();
    _logs();
    _checkStop();
    _oldDownloads();
    _staleMedia();
    _checkStop();
    if (_config.detectDuplicates) _duplicates();
    _checkStop();
    _oldLargeFiles();

    // As _dedupeNested, moving the survivors out: the run's own list is not needed again.
    std::vector<std::string> paths;
    paths.reserve(_findings.size());
    for (const auto& f : _findings) paths.push_back(f.path);
    std::vector<Finding> survivors;
    const auto outermost = outermostPaths(paths, _profile);
    survivors.reserve(outermost.size());
    for (auto i : outermost) survivors.push_back(std::move(_findings[i]));
    _findings.clear();
    // Safe first, then largest first; equal keys keep the order the rules emitted them in.
    std::stable_sort(survivors.begin(), survivors.end(), [](const Finding& a, const Finding& b) {
        if (a.tier != b.tier) return a.tier == RiskTier::low;
        return a.sizeBytes > b.sizeBytes;
    });
    return DetectResult{std::move(survivors), _duplicatesTruncated};
}

std::vector<Finding> StoreDetector::_dedupeNested(const std::vector<Finding>& findings,
                                                  const OsProfile& profile) {
    std::vector<std::string> paths;
    paths.reserve(findings.size());
    for (const auto& f : findings) paths.push_back(f.path);
    std::vector<Finding> out;
    for (auto i : outermostPaths(paths, profile)) out.push_back(findings[i]);
    return out;
}

void StoreDetector::_emit(const FsNode& node, ClutterCategory category, RiskTier tier,
                          const std::string& description,
                          const std::map<std::string, std::string>& extra) {
    const auto verdict = _engine.evaluate(node.path, _config.scanRoot, _isHost(), _resolved);
    if (!verdict.allowed) return;
    // A file's subtree is the file itself.
    const auto newest = node.isDir ? _store.newestUnder(node) : node.lastModified;
    // As msecsTo from now, without building a local-time "now" per finding.
    const bool recent = newest && (newest->isValid() ? QDateTime::currentMSecsSinceEpoch() -
                                                           newest->toMSecsSinceEpoch()
                                                     : 0) < _config.recentDays * kDayMillis;
    Finding f;
    f.id = Finding::detectorId(_idCounter++);
    f.category = category;
    f.path = verdict.path;
    f.name = Finding::displayName(node.name, node.path);
    f.sizeBytes = node.sizeBytes;
    f.fileCount = node.isDir ? node.fileCount : 1;
    f.tier = tier;
    f.description = description;
    f.lastModified = newest;
    f.containsRecentFiles = recent;
    f.extra = extra;
    _findings.push_back(std::move(f));
}

void StoreDetector::_trash() {
    for (const char* rel : {".local/share/Trash", ".Trash"}) {
        const auto rows =
            _store.selectNodes("SELECT * FROM nodes WHERE path = ? LIMIT 1", {_profile.home(rel)});
        if (rows.empty() || !rows.front().isDir) continue;
        _emit(rows.front(), ClutterCategory::trash, RiskTier::low,
              "Files you already moved to Trash. Emptying reclaims their space.");
    }
}

void StoreDetector::_appCaches() {
    const auto cache = _store.nodeByPath(_profile.home(".cache"));
    if (!cache) return;
    for (const auto& node : _store.selectNodes(
             "SELECT * FROM nodes WHERE parent_id = ? AND is_dir = 1", {cache->id})) {
        if (browserNames().count(node.name))
            _emit(node, ClutterCategory::browserCache, RiskTier::low,
                  "Browser cache for \"" + node.name +
                      "\". Rebuilt automatically; bookmarks, history and profiles are untouched.");
        else
            _emit(node, ClutterCategory::appCache, RiskTier::low,
                  "Application cache for \"" + node.name + "\". Apps regenerate this on demand.");
    }
}

void StoreDetector::_packageCaches() {
    for (const auto& location : packageCacheLocations()) {
        const auto rows = _store.selectNodes("SELECT * FROM nodes WHERE path = ? LIMIT 1",
                                             {_profile.home(location)});
        if (rows.empty()) continue;
        _emit(rows.front(), ClutterCategory::packageCache, RiskTier::low,
              "Package-manager download cache (" + location + "). Re-downloaded as needed.");
    }
}

void StoreDetector::_devArtifacts() {
    std::string sql = "SELECT * FROM nodes WHERE is_dir = 1 AND name IN (";
    std::vector<ScanStore::SqlValue> names;
    std::map<std::string, std::string> markerOf;
    for (const auto& [name, marker] : artifactMarkers()) {
        sql += names.empty() ? "?" : ",?";
        names.emplace_back(name);
        markerOf[name] = marker;
    }
    sql += ")";
    for (const auto& node : _store.selectNodes(sql, names)) {
        const auto& marker = markerOf[node.name];
        if (!marker.empty()) {
            if (!node.parentId) continue;
            const auto beside = _store.selectRows(
                "SELECT 1 FROM nodes WHERE parent_id = ? AND name = ? LIMIT 1",
                {*node.parentId, marker});
            if (beside.empty()) continue;
        }
        _emit(node, ClutterCategory::devArtifact, RiskTier::review,
              "Build artifact (\"" + node.name +
                  "\"). Regenerated by your build tool; contains no source files or lockfiles.");
    }
    if (!_config.includeVenv) return;
    for (const auto& node :
         _store.selectNodes("SELECT * FROM nodes WHERE is_dir = 1 AND name IN ('.venv', 'venv')"))
        _emit(node, ClutterCategory::devArtifact, RiskTier::review,
              "Python virtual environment. Recreate with your requirements file.");
}

void StoreDetector::_tempFiles() {
    for (const auto& node : _store.selectNodes(
             "SELECT * FROM nodes WHERE is_dir = 0 AND (name LIKE '%.crdownload' OR name LIKE "
             "'%.part' OR name LIKE '%.tmp' OR name LIKE '%.temp')"))
        _emit(node, ClutterCategory::temp, RiskTier::low,
              "Temporary / incomplete-download file. Safe to remove.");
}

void StoreDetector::_logs() {
    const auto sep = _sep();
    for (const auto& node : _store.selectNodes(
             "SELECT * FROM nodes WHERE is_dir = 0 AND name LIKE '%.log' AND (path LIKE ? OR path "
             "LIKE ? OR path LIKE ?)",
             {"%" + sep + "logs" + sep + "%", "%" + sep + "log" + sep + "%",
              "%" + sep + "cache" + sep + "%"}))
        _emit(node, ClutterCategory::logs, RiskTier::low,
              "Log file in a cache/log directory. Not needed to run your apps.");
}

void StoreDetector::_oldDownloads() {
    const auto downloads = _profile.home("Downloads");
    for (const auto& node : _store.selectNodes(
             "SELECT * FROM nodes WHERE is_dir = 0 AND size_bytes >= ? AND last_modified IS NOT "
             "NULL AND last_modified <= ? AND path LIKE ?",
             {_config.oldDownloadMinBytes, _cutoffMillis(_config.oldDownloadDays),
              downloads + _sep() + "%"})) {
        // LIKE reads "_" and "%" in the home path as wildcards; only the real folder counts.
        if (!_profile.isUnder(node.path, downloads)) continue;
        _emit(node, ClutterCategory::oldDownload, RiskTier::review,
              "Large download (" + std::to_string(_daysSince(node)) +
                  " days old) you have not touched in a while. Review before removing.");
    }
}

void StoreDetector::_staleMedia() {
    for (const auto& node : _store.selectNodes(
             "SELECT * FROM nodes WHERE is_dir = 0 AND last_modified IS NOT NULL AND "
             "last_modified <= ? AND (name LIKE 'Screenshot%' OR name LIKE 'Screen Shot%' OR name "
             "LIKE 'Screen Recording%' OR name LIKE 'CleanShot%' OR name LIKE 'Simulator Screen%' "
             "OR name LIKE 'Screencast%')",
             {_cutoffMillis(_config.staleMediaDays)}))
        _emit(node, ClutterCategory::staleMedia, RiskTier::review,
              "Screenshot / screen recording from " + std::to_string(_daysSince(node)) +
                  " days ago you have not opened in a while. Review before removing.");
}

void StoreDetector::_duplicates() {
    std::vector<std::int64_t> sizes;
    for (const auto& row : _store.selectRows(
             "SELECT size_bytes FROM nodes WHERE is_dir = 0 AND size_bytes >= ? GROUP BY "
             "size_bytes HAVING COUNT(*) > 1 ORDER BY size_bytes DESC",
             {_config.minDuplicateBytes}))
        sizes.push_back(std::get<std::int64_t>(row.at(0)));
    const auto total = static_cast<std::int64_t>(sizes.size());

    DuplicateHasher hasher(_config.maxHashFiles, _config.maxHashBytes);
    // Rows of the groups handed to the hasher and not yet delivered back, oldest first.
    std::deque<std::vector<FsNode>> rowsInFlight;
    hasher.run(
        [&](std::size_t g) -> std::optional<std::vector<HashCandidate>> {
            _checkStop();
            if (g >= sizes.size()) return std::nullopt;
            auto rows = _store.selectNodes("SELECT * FROM nodes WHERE is_dir = 0 AND size_bytes = ?",
                                           {sizes[g]});
            std::vector<HashCandidate> group;
            group.reserve(rows.size());
            for (const auto& n : rows) group.push_back({n.path, n.sizeBytes});
            rowsInFlight.push_back(std::move(rows));
            return group;
        },
        [&](std::size_t g, const std::vector<HashCandidate>&, GroupHashOutcome outcome) {
            const auto rows = std::move(rowsInFlight.front());
            rowsInFlight.pop_front();
            for (const auto& set : outcome.sets) {
                std::vector<const FsNode*> copies;
                for (auto i : set.members) copies.push_back(&rows[i]);
                // Newest first; a copy without a time is older than any copy with one.
                std::stable_sort(copies.begin(), copies.end(), [](const FsNode* a, const FsNode* b) {
                    if (!a->lastModified || !b->lastModified) return a->lastModified.has_value() &&
                                                                     !b->lastModified.has_value();
                    return *a->lastModified > *b->lastModified;
                });
                const FsNode& kept = *copies.front();
                const std::string description = "Identical to \"" + _basename(kept.path, _sep()) +
                                                "\" (kept). Same content hash.";
                for (std::size_t k = 1; k < copies.size(); ++k)
                    _emit(*copies[k], ClutterCategory::duplicate, RiskTier::review, description,
                          {{"keptCopy", kept.path}});
            }
            _send(DetectProgress{"duplicates", static_cast<std::int64_t>(g) + 1, total});
        });
    _duplicatesTruncated = hasher.truncated();
}

void StoreDetector::_oldLargeFiles() {
    for (const auto& node : _store.selectNodes(
             "SELECT * FROM nodes WHERE is_dir = 0 AND size_bytes >= ? AND last_modified IS NOT "
             "NULL AND last_modified <= ? ORDER BY size_bytes DESC LIMIT 2000",
             {_config.oldLargeFileMinBytes, _cutoffMillis(_config.oldLargeFileDays)}))
        _emit(node, ClutterCategory::oldLargeFile, RiskTier::review,
              "Large file (" + std::to_string(_daysSince(node) / 365) +
                  "y+ old) you have not touched in a long time. Review before removing.");
}

// --- Messages between the worker and its handle ---

// The worker's way back to its handle. Once the handle is gone nothing more is posted.
struct DetectChannel {
    std::mutex mutex;
    DetectHandle* target = nullptr;

    template <typename Fn>
    void post(Fn fn) {
        std::lock_guard lock(mutex);
        if (target) QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
    }
};


DetectResult runDetection(const DetectConfig& config, const DetectSend& send,
                          const std::atomic<bool>* stop) {
    auto store = ScanStore::open(config.dbPath);
    store->tuneForBulkReads();
    // The store is closed whether the run succeeded or threw.
    struct Closer {
        ScanStore& store;
        ~Closer() { store.dispose(); }
    } closer{*store};
    StoreDetector detector(config, send, *store, stop);
    return detector.run();
}

}  // namespace detail

DetectResult runDetection(const DetectConfig& config, const DetectSend& send) {
    return detail::runDetection(config, send, nullptr);
}

// --- Handle and worker start ---

DetectHandle::~DetectHandle() {
    _stop->store(true);
    if (_channel) {
        std::lock_guard lock(_channel->mutex);
        _channel->target = nullptr;
    }
    if (_worker.joinable()) _worker.join();
}

QCoro::Task<DetectResult> DetectHandle::result() {
    if (!_finished) co_await qCoro(this, &DetectHandle::completed);
    if (_error) throw std::runtime_error(*_error);
    co_return *_result;
}

void DetectHandle::_onProgress(const DetectProgress& p) {
    if (_finished) return;
    Q_EMIT progress(p);
}

void DetectHandle::_onFinal(std::optional<DetectResult> result, std::optional<std::string> error) {
    if (_finished) return;
    _finished = true;
    if (_worker.joinable()) _worker.join();  // it posted its last message and is ending
    _result = std::move(result);
    _error = std::move(error);
    Q_EMIT completed();
}

std::shared_ptr<DetectHandle> Detector::start(const DetectConfig& config) {
    // Released with deleteLater: the last owner may let go from inside the handle's own signal.
    std::shared_ptr<DetectHandle> handle(new DetectHandle(), [](DetectHandle* h) { h->deleteLater(); });
    auto channel = std::make_shared<detail::DetectChannel>();
    channel->target = handle.get();
    handle->_channel = channel;
    DetectHandle* h = handle.get();
    handle->_worker = std::thread([config, channel, stop = handle->_stop, h] {
        const DetectSend send = [channel, h](const DetectProgress& p) {
            channel->post([h, p] { h->_onProgress(p); });
        };
        try {
            auto result = std::make_shared<DetectResult>(detail::runDetection(config, send, stop.get()));
            channel->post([h, result] { h->_onFinal(std::move(*result), std::nullopt); });
        } catch (const detail::DetectStopped&) {
            // Cancelled, or nobody is waiting any more; the store is closed by now.
            channel->post([h] { h->_onFinal(std::nullopt, std::string("Detection cancelled")); });
        } catch (const std::exception& e) {
            channel->post([h, message = std::string(e.what())] { h->_onFinal(std::nullopt, message); });
        } catch (...) {
            channel->post([h] { h->_onFinal(std::nullopt, std::string("Unknown error")); });
        }
    });
    return handle;
}

}  // namespace vantorra
