#include "services/scan/detect_over_store.h"

#include "platform/host.h"
#include "services/scan/disk_freed.h"
#include "services/scan/duplicate_hasher.h"
#include "services/scan/nested_paths.h"
#include "services/scan/scan_store.h"

#include <qcoro/qcorosignal.h>

#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <numeric>
#include <set>
#include <thread>
#include <utility>
#include <variant>

namespace vantorra {

namespace {

constexpr std::int64_t kDayMillis = 86400000;
constexpr std::int64_t kYear2100Millis = 4102444800000;

const std::set<std::string>& browserNames() {
    static const std::set<std::string> names = {"google-chrome", "chromium",      "mozilla",
                                                "firefox",       "BraveSoftware", "microsoft-edge",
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
        {"node_modules", "package.json"},
        {".next", "package.json"},
        {"dist", "package.json"},
        {"build", "build.gradle"},
        {"target", "Cargo.toml"},
        {".gradle", "build.gradle"},
        {"__pycache__", ""},
        {"DerivedData", ""},
        {".dart_tool", "pubspec.yaml"}};
    return markers;
}

}  // namespace

// --- The worker-side detector ---

namespace detail {

// The rules in the order their findings are numbered.
enum : std::uint8_t {
    kRankTrash,
    kRankAppCaches,
    kRankPackageCaches,
    kRankArtifacts,
    kRankTemp,
    kRankLogs,
    kRankDownloads,
    kRankMedia,
    kRankDuplicates,
    kRankOldLarge,
};

// --- The whole-table rules ---
//
// Artifacts, temporary files, logs and stale media each read the whole table. Their rows are
// read in one pass and judged as they come; each finding carries the keys its own rule's
// query orders by, so ids and order are those of one query per rule run one after another.

namespace {

const char* kTempSql =
    "SELECT * FROM nodes WHERE is_dir = 0 AND (name LIKE '%.crdownload' OR name LIKE "
    "'%.part' OR name LIKE '%.tmp' OR name LIKE '%.temp')";
const char* kLogsSql =
    "SELECT * FROM nodes WHERE is_dir = 0 AND name LIKE '%.log' AND (path LIKE ? OR path "
    "LIKE ? OR path LIKE ?)";
const char* kMediaSql =
    "SELECT * FROM nodes WHERE is_dir = 0 AND last_modified IS NOT NULL AND "
    "last_modified <= ? AND (name LIKE 'Screenshot%' OR name LIKE 'Screen Shot%' OR name "
    "LIKE 'Screen Recording%' OR name LIKE 'CleanShot%' OR name LIKE 'Simulator Screen%' "
    "OR name LIKE 'Screencast%')";

// The conditions of the queries above, with numbered parameters: ?1-?9 artifact names,
// ?10-?12 log folders, ?13 the stale-media cutoff; a name's ending is tested as LIKE would, by
// the store's own function. The rows kept carry their figure on disk
// where the scan has one, so no finding looks it up again by path.
const char* kSharedSql =
    "SELECT *, (CASE WHEN is_dir = 1 AND name IN (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) THEN 1 "
    "ELSE 0 END) | (CASE WHEN is_dir = 0 AND ends_with_nocase(name, '.crdownload', '.part', "
    "'.tmp', '.temp') THEN 2 ELSE 0 END) | (CASE WHEN is_dir = 0 AND ends_with_nocase(name, "
    "'.log') AND (path LIKE ?10 OR path LIKE ?11 OR path LIKE ?12) THEN 4 ELSE 0 END) "
    "| (CASE WHEN is_dir = 0 AND last_modified IS NOT NULL AND last_modified <= ?13 AND (name "
    "LIKE 'Screenshot%' OR name LIKE 'Screen Shot%' OR name LIKE 'Screen Recording%' OR name "
    "LIKE 'CleanShot%' OR name LIKE 'Simulator Screen%' OR name LIKE 'Screencast%') THEN 8 ELSE "
    "0 END) AS tag FROM nodes NOT INDEXED WHERE tag <> 0";

std::string sharedSql(bool diskSizes) {
    std::string sql = kSharedSql;
    if (diskSizes)
        sql.insert(sql.find(" FROM nodes NOT INDEXED"),
                   ", (SELECT disk_bytes FROM node_disk WHERE id = nodes.id) AS disk_bytes");
    return sql;
}

std::string artifactSql() {
    std::string sql = "SELECT * FROM nodes WHERE is_dir = 1 AND name IN (";
    for (std::size_t i = 0; i < artifactMarkers().size(); ++i) sql += i == 0 ? "?" : ",?";
    return sql + ")";
}

// How a rule's own query orders its rows, read from SQLite's plan for it.
enum class RowOrder { byId, bySizeThenId, unknown };

RowOrder orderOf(const std::string& plan) {
    if (plan == "SCAN nodes") return RowOrder::byId;
    // The partial index holds (size_bytes, id) in ascending order.
    if (plan == "SCAN nodes USING INDEX idx_dupes") return RowOrder::bySizeThenId;
    return RowOrder::unknown;
}

}  // namespace

struct StoreDetector::SharedPass {
    bool used = false;
    RowOrder fileOrder = RowOrder::byId;  // of the temporary-file, log and media queries
    std::vector<FsNode> artifacts;        // in id order
};

StoreDetector::StoreDetector(const DetectConfig& config, DetectSend send, ScanStore& store,
                             const std::atomic<bool>* stop)
    : _store(store),
      _config(config),
      _send(std::move(send)),
      _profile(OsProfile::forHost(config.family, config.home)),
      _engine(OsProfile::forHost(config.family, config.home)),
      _stop(stop) {}

bool StoreDetector::_isHost() const {
    return _config.family == Host::family();
}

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

DetectResult StoreDetector::run() {
    _send(DetectProgress{"categories", 0, std::nullopt});
    _checkStop();
    SharedPass pass;
    if (_sharedPassUsable()) _runSharedPass(pass);
    _rank = kRankTrash;
    _trash();
    _rank = kRankAppCaches;
    _appCaches();
    _rank = kRankPackageCaches;
    _packageCaches();
    _checkStop();
    _rank = kRankArtifacts;
    _devArtifacts(pass);
    _checkStop();
    _rank = kRankTemp;
    _tempFiles(pass);
    _rank = kRankLogs;
    _logs(pass);
    _checkStop();
    _rank = kRankDownloads;
    _oldDownloads();
    _rank = kRankMedia;
    _staleMedia(pass);
    _checkStop();
    _rank = kRankDuplicates;
    if (_config.detectDuplicates) _duplicates();
    _checkStop();
    _rank = kRankOldLarge;
    _oldLargeFiles();

    // Into the order the rules would have emitted them one after another, then ids in it.
    {
        std::vector<std::uint32_t> emitted(_findings.size());
        std::iota(emitted.begin(), emitted.end(), 0);
        std::sort(emitted.begin(), emitted.end(), [this](std::uint32_t x, std::uint32_t y) {
            const EmitKey& a = _keys[x];
            const EmitKey& b = _keys[y];
            if (a.rank != b.rank) return a.rank < b.rank;
            if (a.first != b.first) return a.first < b.first;
            return a.second < b.second;
        });
        std::vector<EmitKey>().swap(_keys);
        _permute(emitted);
        for (auto& f : _findings) f.id = Finding::detectorId(_idCounter++);
    }

    // The outermost findings, in place: the run's own list is not needed again.
    const auto outermost = outermostPaths(
        _findings.size(), [this](std::size_t i) -> const std::string& { return _findings[i].path; },
        _profile);
    // Safe first, then largest first; equal keys keep the order the rules emitted them in.
    std::vector<std::uint32_t> order;
    order.reserve(outermost.size());
    for (std::size_t k = 0; k < outermost.size(); ++k) {
        if (outermost[k] != k) _findings[k] = std::move(_findings[outermost[k]]);
        order.push_back(static_cast<std::uint32_t>(k));
    }
    _findings.resize(outermost.size());
    std::stable_sort(order.begin(), order.end(), [this](std::uint32_t x, std::uint32_t y) {
        const Finding& a = _findings[x];
        const Finding& b = _findings[y];
        if (a.tier != b.tier) return a.tier == RiskTier::low;
        return a.sizeBytes > b.sizeBytes;
    });
    _permute(order);
    // Each finding's figure on disk: the one its row carried, the rest in one sweep of the path
    // index rather than one seek each.
    {
        std::vector<const std::string*> paths;
        std::vector<std::optional<std::int64_t>> stored;
        paths.reserve(_findings.size());
        stored.reserve(_findings.size());
        for (const auto& f : _findings) {
            paths.push_back(&f.path);
            stored.push_back(f.diskBytes);
        }
        const auto onDisk = DiskFreed(_store).eachAlone(paths, stored);
        for (std::size_t i = 0; i < _findings.size(); ++i) _findings[i].diskBytes = onDisk[i];
    }
    return DetectResult{std::move(_findings), _duplicatesTruncated};
}

void StoreDetector::_permute(const std::vector<std::uint32_t>& order) {
    // Position k takes the finding at order[k], moved along each cycle of the permutation.
    std::vector<bool> placed(order.size(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (placed[start] || order[start] == start) continue;
        Finding held = std::move(_findings[start]);
        for (std::size_t k = start;;) {
            placed[k] = true;
            const std::size_t from = order[k];
            if (from == start) {
                _findings[k] = std::move(held);
                break;
            }
            _findings[k] = std::move(_findings[from]);
            k = from;
        }
    }
}

std::optional<Finding> StoreDetector::_judge(const FsNode& node, ClutterCategory category,
                                             RiskTier tier, const std::string& description,
                                             const std::map<std::string, std::string>& extra,
                                             std::optional<std::int64_t> fileMillis,
                                             SafetyEngine::ResolveCache* cache) {
    const bool keeping = !_config.keep.empty();
    if (keeping && keeps(_config.keep, node.path, category, _profile)) return std::nullopt;
    auto verdict =
        _engine.evaluate(node.path, _config.scanRoot, _isHost(), cache ? *cache : _resolved);
    if (!verdict.allowed) return std::nullopt;
    // The kept path may name the same entry through a link on the way.
    if (keeping && verdict.path != node.path &&
        keeps(_config.keep, verdict.path, category, _profile))
        return std::nullopt;
    // A file's subtree is the file itself.
    const auto newest = node.isDir ? _store.newestUnder(node) : node.lastModified;
    // As msecsTo from now, without building a local-time "now" per finding. A local time made
    // from stored milliseconds in the years 1970-2099 gives them back exactly; reading them
    // directly saves a time-zone lookup per finding.
    const bool direct =
        !node.isDir && fileMillis && newest && *fileMillis >= 0 && *fileMillis < kYear2100Millis;
    const std::int64_t newestMillis = !newest             ? 0
                                      : direct            ? *fileMillis
                                      : newest->isValid() ? newest->toMSecsSinceEpoch()
                                                          : 0;
    const bool recent =
        newest && (newest->isValid() ? QDateTime::currentMSecsSinceEpoch() - newestMillis : 0) <
                      _config.recentDays * kDayMillis;
    std::optional<Finding> out(std::in_place);
    Finding& f = *out;
    f.category = category;
    f.path = std::move(verdict.path);
    f.name = Finding::displayName(node.name, node.path);
    f.sizeBytes = node.sizeBytes;
    f.fileCount = node.isDir ? node.fileCount : 1;
    f.tier = tier;
    f.description = description;
    f.lastModified = newest;
    f.containsRecentFiles = recent;
    f.extra = extra;
    // The row's figure is the entry's own only when the verdict kept its path.
    if (f.path == node.path) f.diskBytes = node.diskBytes;
    return out;
}

void StoreDetector::_add(Finding&& finding, std::int64_t first, std::int64_t second) {
    _findings.push_back(std::move(finding));
    _keys.push_back({_rank, first, second});
}

void StoreDetector::_emit(const FsNode& node, ClutterCategory category, RiskTier tier,
                          const std::string& description,
                          const std::map<std::string, std::string>& extra) {
    if (auto f = _judge(node, category, tier, description, extra))
        _add(std::move(*f), _emitted++, 0);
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

bool StoreDetector::_sharedPassUsable() {
    // Only when every rule's query reads the table in an order the pass can reproduce; on any
    // other plan the rules run their own queries.
    if (artifactMarkers().size() != 9) return false;
    if (orderOf(_store.queryPlan(artifactSql())) != RowOrder::byId) return false;
    const auto order = orderOf(_store.queryPlan(kTempSql));
    return order != RowOrder::unknown && orderOf(_store.queryPlan(kLogsSql)) == order &&
           orderOf(_store.queryPlan(kMediaSql)) == order;
}

void StoreDetector::_runSharedPass(SharedPass& pass) {
    const auto sep = _sep();
    std::vector<ScanStore::SqlValue> args;
    for (const auto& [name, marker] : artifactMarkers()) args.emplace_back(name);
    args.emplace_back("%" + sep + "logs" + sep + "%");
    args.emplace_back("%" + sep + "log" + sep + "%");
    args.emplace_back("%" + sep + "cache" + sep + "%");
    args.emplace_back(_cutoffMillis(_config.staleMediaDays));
    pass.fileOrder = orderOf(_store.queryPlan(kTempSql));
    const bool bySize = pass.fileOrder == RowOrder::bySizeThenId;
    const std::string tempText = "Temporary / incomplete-download file. Safe to remove.";
    const std::string logText = "Log file in a cache/log directory. Not needed to run your apps.";

    // This thread reads the rows; workers judge the file rows (on-disk checks and local times
    // are most of the cost) and add the findings with their keys, so the order they finish in
    // does not matter. File rules never query the store; artifacts are judged later here.
    struct PassRow {
        FsNode node;
        ScanStore::RowExtras row;
    };
    using Batch = std::vector<PassRow>;
    constexpr std::size_t kBatchRows = 256;
    constexpr std::size_t kMaxQueued = 16;
    // Four per core: on a cold cache each on-disk check waits on the disk, and many waits
    // overlap; on a warm one the extra threads cost next to nothing.
    const int workers =
        std::clamp(4 * static_cast<int>(std::thread::hardware_concurrency()), 8, 16);
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> queue;
    bool closing = false;
    std::exception_ptr failure;

    auto judgeBatch = [&](Batch& batch, SafetyEngine::ResolveCache& cache,
                          std::vector<Finding>& found, std::vector<EmitKey>& keys) {
        for (auto& entry : batch) {
            // Named references, not a structured binding: the lambda below captures them.
            FsNode& node = entry.node;
            const ScanStore::RowExtras& row = entry.row;
            if (row.lastModifiedMs) node.lastModified = FsNode::timeFromMillis(*row.lastModifiedMs);
            // Each file rule's findings in the order of its own query, placed by their rank.
            auto judge = [&](std::uint8_t rank, ClutterCategory category, RiskTier tier,
                             const std::string& description) {
                auto f = _judge(node, category, tier, description, {}, row.lastModifiedMs, &cache);
                if (!f) return;
                found.push_back(std::move(*f));
                keys.push_back(bySize ? EmitKey{rank, node.sizeBytes, node.id}
                                      : EmitKey{rank, node.id, 0});
            };
            if (row.tag & 2) judge(kRankTemp, ClutterCategory::temp, RiskTier::low, tempText);
            if (row.tag & 4) judge(kRankLogs, ClutterCategory::logs, RiskTier::low, logText);
            if (row.tag & 8)
                judge(kRankMedia, ClutterCategory::staleMedia, RiskTier::review,
                      "Screenshot / screen recording from " + std::to_string(_daysSince(node)) +
                          " days ago you have not opened in a while. Review before removing.");
        }
    };
    auto work = [&] {
        SafetyEngine::ResolveCache cache;
        std::vector<Finding> found;
        std::vector<EmitKey> keys;
        for (;;) {
            Batch batch;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return !queue.empty() || closing; });
                if (queue.empty()) return;
                batch = std::move(queue.front());
                queue.pop_front();
                changed.notify_all();
            }
            try {
                judgeBatch(batch, cache, found, keys);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                closing = true;
                queue.clear();
                changed.notify_all();
                return;
            }
            std::lock_guard lock(mutex);
            for (std::size_t i = 0; i < found.size(); ++i) {
                _findings.push_back(std::move(found[i]));
                _keys.push_back(keys[i]);
            }
            found.clear();
            keys.clear();
        }
    };
    // Workers end, and are waited for, however the pass ends.
    struct Workers {
        std::vector<std::thread> threads;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& closing;
        ~Workers() {
            {
                std::lock_guard lock(mutex);
                closing = true;
                changed.notify_all();
            }
            for (auto& t : threads) t.join();
        }
    } pool{{}, mutex, changed, closing};
    for (int i = 0; i < workers; ++i) pool.threads.emplace_back(work);

    auto hand = [&](Batch&& batch) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return queue.size() < kMaxQueued || failure; });
        if (failure) std::rethrow_exception(failure);
        queue.push_back(std::move(batch));
        changed.notify_all();
    };
    Batch batch;
    std::size_t seen = 0;
    _store.forEachNode(
        sharedSql(_store.hasDiskSizes()), args,
        [&](FsNode&& node, const ScanStore::RowExtras& row) {
            if ((++seen & 4095) == 0) _checkStop();
            if (row.tag & 1) {
                FsNode folder = node;
                if (row.lastModifiedMs)
                    folder.lastModified = FsNode::timeFromMillis(*row.lastModifiedMs);
                pass.artifacts.push_back(std::move(folder));
            }
            if (row.tag & 14) {
                batch.push_back({std::move(node), row});
                if (batch.size() >= kBatchRows) hand(std::exchange(batch, {}));
            }
        },
        false);
    if (!batch.empty()) hand(std::move(batch));
    {
        std::unique_lock lock(mutex);
        closing = true;
        changed.notify_all();
    }
    for (auto& t : pool.threads) t.join();
    pool.threads.clear();
    if (failure) std::rethrow_exception(failure);
    pass.used = true;
}

void StoreDetector::_emitArtifact(const FsNode& node) {
    const auto it = std::find_if(artifactMarkers().begin(), artifactMarkers().end(),
                                 [&](const auto& m) { return m.first == node.name; });
    const std::string marker = it == artifactMarkers().end() ? std::string() : it->second;
    if (!marker.empty()) {
        if (!node.parentId) return;
        const auto beside =
            _store.selectRows("SELECT 1 FROM nodes WHERE parent_id = ? AND name = ? LIMIT 1",
                              {*node.parentId, marker});
        if (beside.empty()) return;
    }
    _emit(node, ClutterCategory::devArtifact, RiskTier::review,
          "Build artifact (\"" + node.name +
              "\"). Regenerated by your build tool; contains no source files or lockfiles.");
}

void StoreDetector::_devArtifacts(SharedPass& pass) {
    if (pass.used) {
        for (const auto& node : pass.artifacts) _emitArtifact(node);
        std::vector<FsNode>().swap(pass.artifacts);
    } else {
        std::vector<ScanStore::SqlValue> names;
        for (const auto& [name, marker] : artifactMarkers()) names.emplace_back(name);
        for (const auto& node : _store.selectNodes(artifactSql(), names)) _emitArtifact(node);
    }
    if (!_config.includeVenv) return;
    for (const auto& node :
         _store.selectNodes("SELECT * FROM nodes WHERE is_dir = 1 AND name IN ('.venv', 'venv')"))
        _emit(node, ClutterCategory::devArtifact, RiskTier::review,
              "Python virtual environment. Recreate with your requirements file.");
}

void StoreDetector::_tempFiles(SharedPass& pass) {
    if (pass.used) return;  // added by the pass
    for (const auto& node : _store.selectNodes(kTempSql))
        _emit(node, ClutterCategory::temp, RiskTier::low,
              "Temporary / incomplete-download file. Safe to remove.");
}

void StoreDetector::_logs(SharedPass& pass) {
    if (pass.used) return;  // added by the pass
    const auto sep = _sep();
    const auto inFolder = [&sep](const char* name) {
        std::string pattern = "%";
        pattern.append(sep).append(name).append(sep).append("%");
        return pattern;
    };
    for (const auto& node :
         _store.selectNodes(kLogsSql, {inFolder("logs"), inFolder("log"), inFolder("cache")}))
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

void StoreDetector::_staleMedia(SharedPass& pass) {
    if (pass.used) return;  // added by the pass
    for (const auto& node : _store.selectNodes(kMediaSql, {_cutoffMillis(_config.staleMediaDays)}))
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
            auto rows = _store.selectNodes(
                "SELECT * FROM nodes WHERE is_dir = 0 AND size_bytes = ?", {sizes[g]});
            // The program's own data (quarantined copies) is neither a copy to report nor
            // one to keep.
            std::erase_if(rows, [&](const FsNode& n) { return _engine.isInDataDirectory(n.path); });
            std::vector<HashCandidate> group;
            group.reserve(rows.size());
            for (const auto& n : rows) group.push_back({n.path, n.sizeBytes});
            rowsInFlight.push_back(std::move(rows));
            return group;
        },
        [&](std::size_t g, const std::vector<HashCandidate>&, const GroupHashOutcome& outcome) {
            const auto rows = std::move(rowsInFlight.front());
            rowsInFlight.pop_front();
            for (const auto& set : outcome.sets) {
                std::vector<const FsNode*> copies;
                for (auto i : set.members) copies.push_back(&rows[i]);
                // Newest first; a copy without a time is older than any copy with one.
                std::stable_sort(
                    copies.begin(), copies.end(), [](const FsNode* a, const FsNode* b) {
                        if (!a->lastModified || !b->lastModified)
                            return a->lastModified.has_value() && !b->lastModified.has_value();
                        return *a->lastModified > *b->lastModified;
                    });
                const FsNode& kept = *copies.front();
                const std::string description = "Identical to \"" + _profile.leafName(kept.path) +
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
    // The store is closed whether the run succeeded or threw; the memory the run used on the
    // way (read buffers, the workers' heaps) goes back to the system, not only to the heap.
    struct Closer {
        ScanStore& store;
        ~Closer() {
            store.dispose();
#ifdef __GLIBC__
            malloc_trim(0);
#endif
        }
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
    std::shared_ptr<DetectHandle> handle(new DetectHandle(),
                                         [](DetectHandle* h) { h->deleteLater(); });
    auto channel = std::make_shared<detail::DetectChannel>();
    channel->target = handle.get();
    handle->_channel = channel;
    DetectHandle* h = handle.get();
    handle->_worker = std::thread([config, channel, stop = handle->_stop, h] {
        const DetectSend send = [channel, h](const DetectProgress& p) {
            channel->post([h, p] { h->_onProgress(p); });
        };
        try {
            auto result =
                std::make_shared<DetectResult>(detail::runDetection(config, send, stop.get()));
            channel->post([h, result] { h->_onFinal(std::move(*result), std::nullopt); });
        } catch (const detail::DetectStopped&) {
            // Cancelled, or nobody is waiting any more; the store is closed by now.
            channel->post([h] { h->_onFinal(std::nullopt, std::string("Detection cancelled")); });
        } catch (const std::exception& e) {
            channel->post(
                [h, message = std::string(e.what())] { h->_onFinal(std::nullopt, message); });
        } catch (...) {
            channel->post([h] { h->_onFinal(std::nullopt, std::string("Unknown error")); });
        }
    });
    return handle;
}

}  // namespace vantorra
