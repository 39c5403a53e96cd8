#pragma once

#include "models/finding.h"
#include "models/fs_node.h"
#include "models/keep_list.h"
#include "models/os_profile.h"
#include "services/safety_engine.h"
#include "services/scan/detect_progress.h"

#include <qcoro/qcorotask.h>

#include <QMetaType>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantorra {

class ScanStore;
namespace detail {
struct DetectChannel;
}

// Everything a detection run needs, copied into the worker when it starts.
struct DetectConfig {
    OsFamily family = OsFamily::macos;
    std::string home;
    std::string scanRoot;  // the Safety Engine's scope
    std::string dbPath;
    bool includeVenv = false;
    bool detectDuplicates = true;
    std::int64_t minDuplicateBytes = 1048576;
    std::int64_t oldDownloadMinBytes = 104857600;
    std::int64_t oldDownloadDays = 90;
    std::int64_t staleMediaDays = 14;
    std::int64_t recentDays = 14;
    std::int64_t oldLargeFileMinBytes = 104857600;
    std::int64_t oldLargeFileDays = 365;
    std::int64_t maxHashFiles = 20000;
    std::int64_t maxHashBytes = 8589934592LL;
    // What the user asked never to be suggested again: such candidates are dropped unseen.
    std::vector<KeepEntry> keep;
};

// The final message of a successful run.
struct DetectResult {
    std::vector<Finding> findings;  // final order
    bool duplicatesTruncated = false;
};

// Posts a progress message towards the interface thread.
using DetectSend = std::function<void(const DetectProgress&)>;

// Runs detection over a finished scan database on the calling thread: opens its own store,
// runs the rules, closes the store whether the run succeeded or threw.
DetectResult runDetection(const DetectConfig& config, const DetectSend& send);

// The caller's view of one detection run. Lives on the interface thread.
class DetectHandle : public QObject {
    Q_OBJECT
public:
    ~DetectHandle() override;
    bool finished() const { return _finished; }
    // Asks the worker to stop; its result then arrives as an error once it has closed the
    // database.
    void cancel() { _stop->store(true); }
    // The result; throws std::runtime_error with the worker's message when the run failed.
    QCoro::Task<DetectResult> result();

Q_SIGNALS:
    // Progress messages in order, on the interface thread; none after the final message.
    void progress(const vantorra::DetectProgress& message);
    // Emitted once, when the result or the error has arrived.
    void completed();

private:
    friend class Detector;
    friend struct detail::DetectChannel;
    DetectHandle() = default;
    void _onProgress(const DetectProgress& p);
    void _onFinal(std::optional<DetectResult> result, std::optional<std::string> error);

    bool _finished = false;
    std::optional<DetectResult> _result;
    std::optional<std::string> _error;
    std::shared_ptr<std::atomic<bool>> _stop = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<detail::DetectChannel> _channel;
    std::thread _worker;
};

class Detector {
public:
    // Starts a detection worker. Throws std::system_error when the thread cannot be started.
    static std::shared_ptr<DetectHandle> start(const DetectConfig& config);
};

namespace detail {

// Thrown inside the worker when its handle is gone and nobody waits for the result.
struct DetectStopped : std::runtime_error {
    DetectStopped() : std::runtime_error("Detection stopped") {}
};

// The worker-side detector of one run.
class StoreDetector {
public:
    StoreDetector(const DetectConfig& config, DetectSend send, ScanStore& store,
                  const std::atomic<bool>* stop = nullptr);
    DetectResult run();

private:
    struct SharedPass;
    bool _isHost() const;
    std::string _sep() const { return _profile.separator(); }
    std::int64_t _cutoffMillis(std::int64_t days) const;
    std::int64_t _daysSince(const FsNode& node) const;
    void _checkStop() const;

    void _emit(const FsNode& node, ClutterCategory category, RiskTier tier,
               const std::string& description,
               const std::map<std::string, std::string>& extra = {});
    // The finding `_emit` would add, without its id; nothing when the Safety Engine refuses it.
    // `fileMillis`: the stored time a file's `lastModified` was made from, when known.
    // `cache`: the calling thread's own, when it is not the run's thread. Reads the store only
    // for folders.
    std::optional<Finding> _judge(const FsNode& node, ClutterCategory category, RiskTier tier,
                                  const std::string& description,
                                  const std::map<std::string, std::string>& extra = {},
                                  std::optional<std::int64_t> fileMillis = std::nullopt,
                                  SafetyEngine::ResolveCache* cache = nullptr);
    // Adds a finding of the current rule, ordered within it by (first, second); ids are given
    // once every rule has run.
    void _add(Finding&& finding, std::int64_t first, std::int64_t second);
    // Moves the finding at order[k] to position k, for every k.
    void _permute(const std::vector<std::uint32_t>& order);
    // The whole-table rules (artifacts, temporary files, logs, stale media) read in one pass.
    bool _sharedPassUsable();
    void _runSharedPass(SharedPass& pass);
    void _emitArtifact(const FsNode& node);
    void _trash();
    void _appCaches();
    void _packageCaches();
    void _devArtifacts(SharedPass& pass);
    void _tempFiles(SharedPass& pass);
    void _logs(SharedPass& pass);
    void _oldDownloads();
    void _staleMedia(SharedPass& pass);
    void _duplicates();
    void _oldLargeFiles();

    ScanStore& _store;
    DetectConfig _config;
    DetectSend _send;
    OsProfile _profile;
    SafetyEngine _engine;
    SafetyEngine::ResolveCache _resolved;  // the tree stands still for the run
    const std::atomic<bool>* _stop;
    // Where a finding stands in the order the rules emit: rule, then the rule's own order.
    struct EmitKey {
        std::uint8_t rank;
        std::int64_t first;
        std::int64_t second;
    };
    std::vector<Finding> _findings;  // in the order added
    std::vector<EmitKey> _keys;      // one per finding
    std::uint8_t _rank = 0;          // of the rule running
    std::int64_t _emitted = 0;
    std::int64_t _idCounter = 0;
    bool _duplicatesTruncated = false;
};

}  // namespace detail

}  // namespace vantorra

Q_DECLARE_METATYPE(vantorra::DetectProgress)
