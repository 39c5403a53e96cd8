/*
 * Builds a disk index in a SQLite file on a worker thread and reports back to the thread that owns
 * the handle. DiskScanner::start creates a ScanHandle and a worker; the worker opens a
 * ScanDbWriter, lets the tree walk feed it rows, adds the meta values, and finishes the file
 * before posting the result. The two threads share one atomic stop flag, while progress, errors
 * and the result travel as queued calls, so handle state changes only on the handle's thread. A
 * database whose scan is cancelled, fails or is dropped before its result arrives is deleted by
 * the handle.
 */
#include "services/scanner/scanner.h"

#include "services/disk_space.h"
#include "services/scanner/scan_walk.h"
#include "util/sqlite_prepare.h"

#include <fcntl.h>
#include <qcoro/qcorosignal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace vantorra {

// --- SQLite helpers ---

std::string newScanDbPath() {
    // The returned path already exists as an empty file, which ScanDbWriter::create keeps instead
    // of replacing.
    const QString dir = QDir(QDir::tempPath()).filePath(QStringLiteral("vantorra"));
    if (!QDir().mkpath(dir)) throw std::runtime_error("Could not create " + dir.toStdString());
    const std::string base = QFile::encodeName(dir).toStdString() + "/scan-";
    // The name is claimed by creating it, so two scans started in the same millisecond (two
    // windows, or the window and the command-line tool) never share a file: the later one
    // takes the next free millisecond.
    for (qint64 millis = QDateTime::currentMSecsSinceEpoch();; ++millis) {
        std::string path = base + std::to_string(millis) + ".db";
        // O_EXCL makes checking and creating one atomic step. If scan-1000.db exists, open fails
        // with EEXIST and the loop tries scan-1001.db; a different error throws, because a later
        // name would not cure it.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            throw std::runtime_error("Could not create " + path + ": " + std::strerror(errno));
    }
}

// Removes the database and its WAL side files, ignoring failures. Call it only once the connection
// is closed, as SQLite could otherwise still be writing to them.
void deleteDbQuietly(const std::string& path) {
    if (path.empty()) return;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string p = path + suffix;
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0) (void)::unlink(p.c_str());
    }
}

// --- ScanDbWriter ---

namespace {
// The walk writes a folder's row after its contents, so parent_id often names a row that does not
// exist yet and carries no foreign key. Indexes are left to finish(), which builds them once over
// the full table.
constexpr const char* kCreateNodes =
    "CREATE TABLE nodes(\n"
    "  id            INTEGER PRIMARY KEY,\n"
    "  parent_id     INTEGER,\n"
    "  name          TEXT NOT NULL,\n"
    "  path          TEXT NOT NULL,\n"
    "  is_dir        INTEGER NOT NULL,\n"
    "  is_symlink    INTEGER NOT NULL,\n"
    "  size_bytes    INTEGER NOT NULL,\n"
    "  file_count    INTEGER NOT NULL,\n"
    "  dir_count     INTEGER NOT NULL,\n"
    "  last_modified INTEGER\n"
    ");";
constexpr const char* kCreateMeta = "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);";
// insertNode binds by position, so the column order here and its bind numbers must change
// together. This is a plain INSERT: an id already present makes insertNode throw, so a row being
// rewritten must first be deleted.
constexpr const char* kInsert =
    "INSERT INTO nodes(id, parent_id, name, path, is_dir, is_symlink, size_bytes, file_count, "
    "dir_count, last_modified) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// Allocated sizes live beside `nodes`, whose statement stays as documented; rows are replaced
// so a folder written again (a refresh) takes its new figures.
constexpr const char* kCreateNodeDisk =
    "CREATE TABLE node_disk(id INTEGER PRIMARY KEY, disk_bytes INTEGER NOT NULL, dev INTEGER, "
    "ino INTEGER, nlink INTEGER);";
constexpr const char* kInsertDisk =
    "INSERT OR REPLACE INTO node_disk(id, disk_bytes, dev, ino, nlink) VALUES (?, ?, ?, ?, ?)";
constexpr int kRowsPerTransaction = 10000;

// SQLite calls this during long statements; a nonzero return makes the running statement fail with
// an interrupt error, which surfaces here as a std::runtime_error.
int interruptCheck(void* flag) {
    return static_cast<const std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0;
}
}  // namespace

std::unique_ptr<ScanDbWriter> ScanDbWriter::create(const std::string& path) {
    prepareSqlite();
    // Anything already there is replaced; an empty file is a name claimed for this scan, which
    // SQLite fills as it is, so no other scan can take the name meanwhile.
    struct stat st;
    // lstat looks at the entry itself, so a symbolic link at this path is removed and its target
    // left alone.
    if (::lstat(path.c_str(), &st) == 0 && !(S_ISREG(st.st_mode) && st.st_size == 0))
        (void)::unlink(path.c_str());
    std::unique_ptr<ScanDbWriter> w(new ScanDbWriter());
    const int rc =
        sqlite3_open_v2(path.c_str(), &w->_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a connection holding the error text, so the message is
        // copied out before _close() releases it.
        const std::string msg = w->_db ? sqlite3_errmsg(w->_db) : sqlite3_errstr(rc);
        w->_close();
        throw std::runtime_error(msg);
    }
    try {
        // Larger pages halve the time to build the path index (long keys); the size is fixed
        // when the file is first written, so it comes before everything else.
        w->_exec("PRAGMA page_size = 16384;");
        w->_exec("PRAGMA journal_mode = WAL;");
        w->_exec("PRAGMA synchronous = OFF;");
        w->_exec("PRAGMA temp_store = MEMORY;");
        w->_exec(kCreateNodes);
        w->_exec(kCreateMeta);
        w->_exec(kCreateNodeDisk);
        // The load runs with an in-memory rollback journal (faster than the WAL for one big
        // write); finish() puts the file back into WAL mode before closing.
        w->_exec("PRAGMA journal_mode = MEMORY;");
        // From here until finish() or abort() a transaction is open: insertNode follows each
        // COMMIT with a new BEGIN.
        w->_exec("BEGIN");
        w->_prepare();
    } catch (...) {
        w->_close();
        throw;
    }
    w->_pendingRows = 0;
    return w;
}

// Writes into a connection the caller owns. The caller also owns the transaction, since insertNode
// does not commit for an attached writer, and _close() leaves the connection open.
std::unique_ptr<ScanDbWriter> ScanDbWriter::attach(sqlite3* db) {
    std::unique_ptr<ScanDbWriter> w(new ScanDbWriter());
    w->_db = db;
    w->_attached = true;
    try {
        w->_prepare();
    } catch (...) {
        w->_close();
        throw;
    }
    return w;
}

// The statements every row goes through, whether the index is new or already there.
void ScanDbWriter::_prepare() {
    // SQLite compiles a statement against the tables that exist, so create() makes its tables
    // before calling this.
    if (sqlite3_prepare_v2(_db, kInsert, -1, &_insertStmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(_db));
    // An index without allocated sizes (an import that had none) gets none written into it.
    _hasDiskSizes = sqlite3_table_column_metadata(_db, nullptr, "node_disk", "disk_bytes", nullptr,
                                                  nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
    if (_hasDiskSizes && sqlite3_prepare_v2(_db, kInsertDisk, -1, &_diskStmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(_db));
}

ScanDbWriter::~ScanDbWriter() {
    _close();
}

void ScanDbWriter::_exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied before sqlite3_free, because the throw would leave no later chance to
        // release it.
        std::string msg = err ? err : sqlite3_errmsg(_db);
        sqlite3_free(err);
        throw std::runtime_error(msg);
    }
}

// Can be called repeatedly, as each pointer is cleared once released. Statements go first because
// they belong to the connection; afterwards insertNode refuses rows because _insertStmt is null.
void ScanDbWriter::_close() {
    if (_insertStmt) sqlite3_finalize(_insertStmt);
    _insertStmt = nullptr;
    if (_diskStmt) sqlite3_finalize(_diskStmt);
    _diskStmt = nullptr;
    if (_db && !_attached) sqlite3_close_v2(_db);
    _db = nullptr;
}

// The flag must outlive its registration, since SQLite keeps only the pointer; passing null
// removes the handler. The check runs about every 10000 virtual machine steps, so it also stops
// long index builds, where no walk is looking at the flag.
void ScanDbWriter::setInterruptFlag(const std::atomic<bool>* flag) {
    if (!_db) return;
    if (flag)
        sqlite3_progress_handler(_db, 10000, interruptCheck, const_cast<std::atomic<bool>*>(flag));
    else
        sqlite3_progress_handler(_db, 0, nullptr, nullptr);
}

void ScanDbWriter::insertNode(std::int64_t id, std::optional<std::int64_t> parentId,
                              std::string_view name, std::string_view path, bool isDir,
                              bool isSymlink, std::int64_t sizeBytes, std::int64_t fileCount,
                              std::int64_t dirCount, std::optional<std::int64_t> lastModified,
                              const std::optional<NodeDisk>& disk) {
    if (!_insertStmt) throw std::runtime_error("scan database is closed");
    sqlite3_stmt* s = _insertStmt;
    sqlite3_bind_int64(s, 1, id);
    if (parentId)
        sqlite3_bind_int64(s, 2, *parentId);
    else
        sqlite3_bind_null(s, 2);
    // SQLITE_STATIC means SQLite does not copy the text: name and path need to stay valid until
    // the step below, and the next call binds them anew.
    sqlite3_bind_text(s, 3, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 4, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
    sqlite3_bind_int(s, 5, isDir ? 1 : 0);
    sqlite3_bind_int(s, 6, isSymlink ? 1 : 0);
    sqlite3_bind_int64(s, 7, sizeBytes);
    sqlite3_bind_int64(s, 8, fileCount);
    sqlite3_bind_int64(s, 9, dirCount);
    if (lastModified)
        sqlite3_bind_int64(s, 10, *lastModified);
    else
        sqlite3_bind_null(s, 10);
    const int rc = sqlite3_step(s);
    // The reset comes before the error check so the statement can be used again even when the
    // insert failed.
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(_db));
    if (disk && _diskStmt) {
        sqlite3_stmt* d = _diskStmt;
        sqlite3_bind_int64(d, 1, id);
        sqlite3_bind_int64(d, 2, disk->diskBytes);
        // Only files with several links need an identity to be matched against each other. Others
        // keep null here, which also leaves them out of the partial index built in finish().
        if (disk->nlink > 1) {
            sqlite3_bind_int64(d, 3, disk->dev);
            sqlite3_bind_int64(d, 4, disk->ino);
            sqlite3_bind_int64(d, 5, disk->nlink);
        } else {
            sqlite3_bind_null(d, 3);
            sqlite3_bind_null(d, 4);
            sqlite3_bind_null(d, 5);
        }
        const int drc = sqlite3_step(d);
        sqlite3_reset(d);
        if (drc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(_db));
    }
    // The 10000th row raises the counter from 9999 to 10000, which exceeds 9999 and commits the
    // batch. Rows of earlier batches are therefore beyond the reach of the ROLLBACK in abort().
    if (++_pendingRows > kRowsPerTransaction - 1 && !_attached) {
        _exec("COMMIT");
        ++_commits;
        _exec("BEGIN");
        _pendingRows = 0;
    }
}

// Writing a key again replaces its value. During a scan this joins the open transaction, so the
// values are committed by finish() along with the last rows.
void ScanDbWriter::setMeta(const std::string& key, const std::string& value) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(_db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)", -1, &s,
                           nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(_db));
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(s, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    sqlite3_finalize(s);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(_db));
}

// With _diskStmt null insertNode skips allocated sizes, and with _hasDiskSizes false finish()
// skips their index, so nothing refers to the dropped table.
void ScanDbWriter::dropDiskSizes() {
    if (!_hasDiskSizes) return;
    sqlite3_finalize(_diskStmt);
    _diskStmt = nullptr;
    _exec("DROP TABLE node_disk");
    _hasDiskSizes = false;
}

void ScanDbWriter::finish() {
    // The load's transaction must end first, as SQLite cannot change the journal mode inside one.
    _exec("COMMIT");
    ++_commits;
    _pendingRows = 0;
    // Index builds sort every key; in memory that would hold the whole path index at once, so
    // the sorter spills to a temporary file for this step (same speed, a fraction of the memory).
    _exec("PRAGMA temp_store = FILE;");
    _exec("CREATE INDEX idx_children ON nodes(parent_id, size_bytes DESC)");
    _exec("CREATE INDEX idx_path ON nodes(path)");
    _exec("CREATE INDEX idx_dupes ON nodes(size_bytes) WHERE is_dir = 0");
    if (_hasDiskSizes) {
        // Built before the update below, whose subquery looks up the rows sharing dev and ino for
        // each linked file.
        _exec("CREATE INDEX idx_node_disk_links ON node_disk(dev, ino) WHERE ino IS NOT NULL");
        // Raises nlink to the number of rows seen for the same inode but never lowers it: a stored
        // 2 with three rows becomes 3, while a stored 5 with three rows stays 5.
        if (_countLinks)
            _exec(
                "UPDATE node_disk SET nlink = MAX(nlink, (SELECT COUNT(*) FROM node_disk o WHERE "
                "o.dev = node_disk.dev AND o.ino = node_disk.ino)) WHERE ino IS NOT NULL");
    }
    _exec("PRAGMA journal_mode = WAL;");
    // sqlite3_close refuses to close while statements remain. If it fails, _db stays set so that
    // _close() can still release the connection.
    sqlite3_finalize(_insertStmt);
    _insertStmt = nullptr;
    sqlite3_finalize(_diskStmt);
    _diskStmt = nullptr;
    const int rc = sqlite3_close(_db);
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errstr(rc));
    _db = nullptr;
}

void ScanDbWriter::abort() {
    if (_db) {
        // The handler goes first, because a stop flag that is already set could interrupt the
        // ROLLBACK too. The rollback's own result is ignored: after the COMMIT in finish() there
        // may be no transaction left to undo.
        sqlite3_progress_handler(_db, 0, nullptr, nullptr);
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    _close();
}

// --- ScanHandle ---

ScanHandle::ScanHandle(std::string root, std::string dbPath)
    : _root(std::move(root)), _dbPath(std::move(dbPath)) {}

// An unfinished handle includes one whose result is queued but not delivered; nobody has been told
// of that database, so it is deleted. The worker holds a raw pointer to this object and must be
// joined before the object goes.
ScanHandle::~ScanHandle() {
    const bool wasFinished = _finished;
    _stopWorker();
    if (!wasFinished) deleteDbQuietly(_dbPath);
}

// Blocks until the worker ends. This cannot deadlock on messages, since the worker only queues
// them and does not wait for the handle's thread.
void ScanHandle::_stopWorker() {
    _stop->store(true);
    if (_worker.joinable()) _worker.join();
}

QCoro::Task<ScanResult> ScanHandle::result() {
    // Whoever sets _completed has already stored either _error or _result, so both a late caller
    // and a resumed one find an outcome.
    if (!_completed) co_await qCoro(this, &ScanHandle::completed);
    if (_error) throw FileSystemException(*_error, _root);
    const ScanResult copy = *_result;  // the result stays readable for later calls
    co_return copy;
}

void ScanHandle::_complete() {
    // Set before the signal, so a slot that calls result() gets the outcome without waiting for a
    // second signal.
    _completed = true;
    Q_EMIT completed();
}

void ScanHandle::_onProgress(const ScanProgress& p) {
    // Progress queued before a cancel still arrives afterwards and is dropped here.
    if (_finished) return;
    Q_EMIT progress(p);
}

void ScanHandle::_onResult(const ScanResult& r) {
    // If the worker succeeded just before cancel(), this message is still in the queue. The files
    // are already deleted by then, so the result must not be taken.
    if (_finished) return;
    _finished = true;
    if (_worker.joinable()) _worker.join();  // it sent its last message and is ending
    if (!_completed) {
        _result = r;
        _complete();
    }
}

void ScanHandle::_onError(const std::string& message) {
    if (_finished) return;
    _finished = true;
    if (_worker.joinable()) _worker.join();
    deleteDbQuietly(_dbPath);
    if (!_completed) {
        _error = message;
        _complete();
    }
}

void ScanHandle::cancel() {
    if (_finished) return;
    // Marked first so that messages the worker queued before stopping are ignored when they
    // arrive.
    _finished = true;
    // The worker sees the flag at its next entry, rolls back and closes the database; only then
    // are the files deleted.
    _stopWorker();
    deleteDbQuietly(_dbPath);
    if (!_completed) {
        _result = ScanResult{"", "", true};
        _completed = true;
        // Deliver later: the waiting caller must not resume inside cancel().
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT completed(); }, Qt::QueuedConnection);
    }
}

// --- DiskScanner ---

namespace {

// A deep tree keeps many folders open at once: use every descriptor the system grants, not
// only the customary soft limit.
void raiseOpenFileLimit() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct rlimit rl {};
        // Nothing to do when the limit cannot be read or the soft limit already equals the hard
        // one.
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur >= rl.rlim_max) return;
        rlim_t want = rl.rlim_max;
#ifdef __APPLE__
        // macOS rejects a soft limit above OPEN_MAX even when the hard limit is unlimited, so the
        // smaller of the two is requested.
        want = std::min<rlim_t>(want, OPEN_MAX);
#endif
        rl.rlim_cur = want;
        (void)::setrlimit(RLIMIT_NOFILE, &rl);
    });
}

void writeUnscannedIds(ScanDbWriter& writer, const char* key,
                       const std::vector<std::int64_t>& ids) {
    // No ids means no row at all, so a missing key stands for none. Ids 4, 17 and 23 are stored as
    // "4,17,23".
    if (ids.empty()) return;
    std::string value;
    for (const std::int64_t id : ids) {
        if (!value.empty()) value += ',';
        value += std::to_string(id);
    }
    writer.setMeta(key, value);
}

}  // namespace

void DiskScanner::_scanEntry(ScanHandle* handle, const std::string& root, const std::string& dbPath,
                             const ScanOptions& options,
                             const std::shared_ptr<std::atomic<bool>>& stop) {
    // Messages reach the handle in order on its (interface) thread.
    auto post = [handle](auto fn) { QMetaObject::invokeMethod(handle, fn, Qt::QueuedConnection); };
    auto sendError = [&](const std::string& message) {
        // The message is captured by value because the queued call runs after this function may
        // have returned.
        post([handle, message] { handle->_onError(message); });
    };

    if (!detail::isExistingFolder(root)) {
        sendError("Root does not exist: " + root);
        return;
    }
    std::unique_ptr<ScanDbWriter> writer;
    try {
        writer = ScanDbWriter::create(dbPath);
    } catch (const std::exception& e) {
        sendError(std::string("Could not open scan database: ") + e.what());
        return;
    }
    try {
        writer->setInterruptFlag(stop.get());
        detail::WalkOptions walkOptions;
        walkOptions.scan = options;
        const auto totals = detail::walkTree(
            root, *writer, *stop,
            [&](const ScanProgress& p) { post([handle, p] { handle->_onProgress(p); }); },
            walkOptions);
        // The flag may be set after the walk last looked at it; checking again avoids building
        // indexes for a scan nobody wants.
        if (stop->load()) throw detail::ScanCancelled{};
        const auto disk = DiskSpace::forPath(root);
        writer->setMeta("scopeRoot", root);
        writer->setMeta("apparentBytes", std::to_string(totals.bytes));
        writer->setMeta("fileCount", std::to_string(totals.files));
        writer->setMeta("dirCount", std::to_string(totals.dirs));
        writer->setMeta("skipped", std::to_string(totals.skipped));
        // Without disk figures the three keys are left out rather than written as zero.
        if (disk) {
            writer->setMeta("diskTotalBytes", std::to_string(disk->totalBytes));
            writer->setMeta("diskUsedBytes", std::to_string(disk->usedBytes));
            writer->setMeta("diskFreeBytes", std::to_string(disk->freeBytes));
        }
        writer->setMeta(kMetaAllocatedBytes, std::to_string(totals.diskBytes));
        writeUnscannedIds(*writer, kMetaOtherFileSystemIds, totals.otherFileSystemIds);
        writeUnscannedIds(*writer, kMetaExcludedIds, totals.excludedIds);
        // Closes the file, so every meta value has to be written above, and the receiver of the
        // result finds a complete database.
        writer->finish();
        const ScanResult result{dbPath, root, false};
        post([handle, result] { handle->_onResult(result); });
    } catch (const detail::ScanCancelled&) {
        writer->abort();
    } catch (const std::exception& e) {
        writer->abort();
        // A statement interrupted by the stop flag also lands here as an ordinary exception; that
        // is a cancellation, not an error to report.
        if (!stop->load()) sendError(e.what());
    }
}

std::shared_ptr<ScanHandle> DiskScanner::start(const std::string& root, const std::string& dbPath,
                                               ScanOptions options) {
    raiseOpenFileLimit();
    // The last reference may be released inside one of the handle's own signals, so deletion waits
    // for its event loop. That thread must run one for the worker's queued messages to arrive as
    // well.
    std::shared_ptr<ScanHandle> handle(new ScanHandle(root, dbPath),
                                       [](ScanHandle* h) { h->deleteLater(); });
    // The worker gets its own share of the stop flag, which keeps the flag alive for as long as
    // SQLite's handler may read it.
    handle->_worker = std::thread(&DiskScanner::_scanEntry, handle.get(), root, dbPath,
                                  std::move(options), handle->_stop);
    return handle;
}

}  // namespace vantorra
