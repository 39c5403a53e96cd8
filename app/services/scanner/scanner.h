#pragma once

#include "services/scanner/scan_messages.h"

#include <qcoro/qcorotask.h>

#include <QMetaType>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

struct sqlite3;
struct sqlite3_stmt;

namespace vantorra {

// A failure reported by the scan worker, tied to the scanned root.
class FileSystemException : public std::runtime_error {
public:
    FileSystemException(const std::string& message, const std::string& path)
        : std::runtime_error("FileSystemException: " + message + ", path = '" + path + "'"),
          _message(message),
          _path(path) {}
    const std::string& message() const { return _message; }
    const std::string& path() const { return _path; }

private:
    std::string _message;
    std::string _path;
};

// A new database path "{temp}/vantorra/scan-{millis}.db", creating the folder when missing.
// Throws std::runtime_error when the folder cannot be made.
std::string newScanDbPath();

// Deletes a scan database and its "-wal" and "-shm" side files, ignoring errors.
void deleteDbQuietly(const std::string& path);

// What a row takes on disk, kept in the companion table `node_disk` beside `nodes`. For a file its
// allocated bytes (blocks × 512) and, when it has other hard links, its device, inode and link
// count; for a folder the allocated bytes of everything beneath it and of itself, each inode
// counted once.
struct NodeDisk {
    std::int64_t diskBytes = 0;
    std::int64_t dev = 0;
    std::int64_t ino = 0;
    std::int64_t nlink = 0;  // 0: not a hard-linked file (dev and ino are not kept)
};

// Writes the scan database on the worker: rows in transactions of 10000, then meta, indexes.
class ScanDbWriter {
public:
    // Throws std::runtime_error with SQLite's text when the file cannot be created.
    static std::unique_ptr<ScanDbWriter> create(const std::string& path);
    // Writes rows into an index that already exists, through the caller's connection and inside
    // the caller's transaction (a refresh): no commits of its own, no meta, no indexes; the
    // connection stays the caller's. Throws std::runtime_error with SQLite's text.
    static std::unique_ptr<ScanDbWriter> attach(sqlite3* db);
    ~ScanDbWriter();
    ScanDbWriter(const ScanDbWriter&) = delete;
    ScanDbWriter& operator=(const ScanDbWriter&) = delete;

    void insertNode(std::int64_t id, std::optional<std::int64_t> parentId, std::string_view name,
                    std::string_view path, bool isDir, bool isSymlink, std::int64_t sizeBytes,
                    std::int64_t fileCount, std::int64_t dirCount,
                    std::optional<std::int64_t> lastModified,
                    const std::optional<NodeDisk>& disk = std::nullopt);
    void setMeta(const std::string& key, const std::string& value);
    // For a source without allocated sizes: leaves `node_disk` out of the file.
    void dropDiskSizes();
    // For a source that may not give a hard link's count: at the end each is raised to at least
    // the links the index holds.
    void countLinksFromIndex() { _countLinks = true; }
    // Commits, builds the indexes and closes. Throws on failure (or when interrupted).
    void finish();
    // Rolls back and closes; never throws.
    void abort();
    // Makes long statements (index builds) stop with an error once `flag` is set.
    void setInterruptFlag(const std::atomic<bool>* flag);

    int pendingRows() const { return _pendingRows; }
    int commits() const { return _commits; }

private:
    ScanDbWriter() = default;
    void _exec(const char* sql);
    void _prepare();
    void _close();

    sqlite3* _db = nullptr;
    sqlite3_stmt* _insertStmt = nullptr;
    sqlite3_stmt* _diskStmt = nullptr;
    int _pendingRows = 0;
    int _commits = 0;
    bool _attached = false;
    bool _hasDiskSizes = true;
    bool _countLinks = false;
};

class DiskScanner;

// The caller's view of one running scan. Lives on the interface thread.
class ScanHandle : public QObject {
    Q_OBJECT
public:
    ~ScanHandle() override;

    const std::string& dbPath() const { return _dbPath; }
    const std::string& root() const { return _root; }
    bool finished() const { return _finished; }
    bool hasWorker() const { return _worker.joinable(); }

    // The final result; throws FileSystemException when the worker reported an error.
    QCoro::Task<ScanResult> result();
    // Stops the worker, deletes the partial database, completes the result as cancelled.
    // Does nothing once finished: a delivered result keeps its database.
    void cancel();

Q_SIGNALS:
    // The progress channel: messages in order, on the interface thread.
    void progress(const vantorra::ScanProgress& message);
    // Emitted once when the result is complete (result, error or cancel).
    void completed();

private:
    friend class DiskScanner;
    ScanHandle(std::string root, std::string dbPath);
    void _onProgress(const ScanProgress& p);
    void _onResult(const ScanResult& r);
    void _onError(const std::string& message);
    void _stopWorker();
    void _complete();

    std::string _root;
    std::string _dbPath;
    bool _finished = false;
    bool _completed = false;
    std::optional<ScanResult> _result;
    std::optional<std::string> _error;
    std::shared_ptr<std::atomic<bool>> _stop = std::make_shared<std::atomic<bool>>(false);
    std::thread _worker;
};

class DiskScanner {
public:
    // Starts the walk of `root` into a new database at `dbPath` on a worker thread.
    // Throws std::system_error when the thread cannot be started. The handle is released with
    // deleteLater, so it may be dropped from inside its own signals.
    static std::shared_ptr<ScanHandle> start(const std::string& root, const std::string& dbPath,
                                             ScanOptions options = {});

private:
    // The worker's entry: walk, disk probe, meta rows, indexes; exactly one final message
    // unless stopped.
    static void _scanEntry(ScanHandle* handle, const std::string& root, const std::string& dbPath,
                           const ScanOptions& options,
                           const std::shared_ptr<std::atomic<bool>>& stop);
};

}  // namespace vantorra

Q_DECLARE_METATYPE(vantorra::ScanProgress)
Q_DECLARE_METATYPE(vantorra::ScanResult)
