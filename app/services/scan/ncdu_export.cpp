/*
 * Streams a scan database out as ncdu's nested JSON arrays. Db opens the file read-only and owns
 * the prepared statements, Output buffers the text and writes it in blocks, and exportNcdu turns
 * rows into entries between the two. Since folders nest as arrays, the main work is knowing when
 * to write a closing bracket: with ids in walk order a stack of open folder ids decides it, and
 * after a refresh each folder's children are queried separately. Output has to be finished
 * explicitly; if it is destroyed before that, as on an exception, a named file is deleted.
 */
#include "services/scan/ncdu_export.h"

#include "services/scanner/scan_refresh.h"
#include "util/sqlite_prepare.h"
#include "util/text_util.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vantorra {
namespace {

constexpr std::size_t kFlushAt = 1 << 20;

// Owns the destination and the pending text. An empty _file stands for standard output, which is
// neither closed nor deleted here.
class Output {
public:
    explicit Output(const std::string& file) : _file(file == "-" ? "" : file) {
        if (_file.empty()) {
            _fd = STDOUT_FILENO;
        } else {
            _fd = ::open(_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (_fd < 0)
                throw std::runtime_error("cannot create " + _file + ": " + std::strerror(errno));
        }
        // The extra 4096 bytes leave room for the entry that crosses the threshold, so the buffer
        // seldom has to grow.
        _buf.reserve(kFlushAt + 4096);
    }
    ~Output() {
        if (!_file.empty() && _fd >= 0) {
            ::close(_fd);
            // Not done means finish() was not reached or threw while flushing, so the partial file
            // goes.
            if (!_done) (void)::unlink(_file.c_str());
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::string& buf() { return _buf; }
    void maybeFlush() {
        if (_buf.size() >= kFlushAt) flush();
    }
    // write may take fewer bytes than offered, so p moves on by what was accepted until nothing is
    // left; a call interrupted by a signal is repeated. The buffer is cleared in place, so
    // references from buf() stay valid.
    void flush() {
        const char* p = _buf.data();
        std::size_t left = _buf.size();
        while (left > 0) {
            const ssize_t n = ::write(_fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        _buf.clear();
    }
    // Closing is checked because some file systems report a failed write only then. _done is set
    // last, so a throw from flush() leaves the cleanup to the destructor.
    void finish() {
        flush();
        if (!_file.empty() && ::close(_fd) != 0) {
            _fd = -1;
            (void)::unlink(_file.c_str());
            throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
        }
        if (!_file.empty()) _fd = -1;
        _done = true;
    }

private:
    std::string _file;
    int _fd = -1;
    bool _done = false;
    std::string _buf;
};

// A NULL column gives an empty view. The text is fetched before its length, as the fetch may
// convert the value and change the byte count.
std::string_view textOf(sqlite3_stmt* s, int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s, col)))
             : std::string_view();
}

class Db {
public:
    explicit Db(const std::string& path) {
        prepareSqlite();
        // One thread reads it, so SQLite's own locking is left out.
        if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still yields a handle, which must be closed here because the
            // destructor does not run when a constructor throws. The message belongs to the
            // handle, so it is copied first.
            const std::string msg = _db ? sqlite3_errmsg(_db) : "out of memory";
            sqlite3_close(_db);
            throw std::runtime_error("cannot open " + path + ": " + msg);
        }
    }
    ~Db() {
        // Statements go first: sqlite3_close refuses a connection that still has unfinalized ones.
        for (sqlite3_stmt* s : _stmts) sqlite3_finalize(s);
        sqlite3_close(_db);
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // The returned statement belongs to Db and lives as long as it does, so callers must not
    // finalize it. A missing table or column already shows up here, hence the wording of the
    // error.
    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(_db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("not a scan database: ") + sqlite3_errmsg(_db));
        _stmts.push_back(s);
        return s;
    }
    // Reports the connection's latest error, so call it right after the step that failed.
    [[noreturn]] void fail() const { throw std::runtime_error(sqlite3_errmsg(_db)); }

private:
    sqlite3* _db = nullptr;
    std::vector<sqlite3_stmt*> _stmts;
};

// Whether a refresh has written rows whose ids no longer follow the walk.
bool hasRefreshes(Db& db) {
    sqlite3_stmt* s = db.prepare("SELECT 1 FROM meta WHERE key = ?");
    sqlite3_bind_text(s, 1, kMetaRefreshCount, -1, SQLITE_STATIC);
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) db.fail();
    return rc == SQLITE_ROW;
}

// One row of `nodes` as the export writes it.
struct Entry {
    std::int64_t id = 0;
    std::string name;
    bool dir = false;
    bool link = false;
    std::int64_t size = 0;
    std::optional<std::int64_t> mtimeMs;
    std::optional<std::int64_t> diskBytes;
    std::optional<std::int64_t> ino;  // a file with other links
    // Filled together with ino; without ino it stays 0 and is not written.
    std::int64_t nlink = 0;
};

// From a statement whose columns are (id, parent_id, name, is_dir, is_symlink, size_bytes,
// last_modified, disk_bytes, ino, nlink); the name only when asked, as a row's own text
// lasts until the next step.
Entry entryOf(sqlite3_stmt* row, bool withName = true) {
    Entry e;
    e.id = sqlite3_column_int64(row, 0);
    if (withName) e.name = std::string(textOf(row, 2));
    e.dir = sqlite3_column_int(row, 3) == 1;
    e.link = sqlite3_column_int(row, 4) == 1;
    e.size = sqlite3_column_int64(row, 5);
    if (sqlite3_column_type(row, 6) != SQLITE_NULL) e.mtimeMs = sqlite3_column_int64(row, 6);
    if (sqlite3_column_type(row, 7) != SQLITE_NULL) e.diskBytes = sqlite3_column_int64(row, 7);
    if (sqlite3_column_type(row, 8) != SQLITE_NULL) {
        e.ino = sqlite3_column_int64(row, 8);
        e.nlink = sqlite3_column_int64(row, 9);
    }
    return e;
}

// Appends a decimal number without a string of its own.
void appendNumber(std::string& b, std::int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and ec needs no check.
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), v);
    b.append(digits, static_cast<std::size_t>(end - digits));
}

// Appends an entry; a folder is left open.
void appendEntry(std::string& b, const Entry& e, std::string_view name) {
    // The comma can come first because the root's info object precedes every entry.
    b += ",\n";
    if (e.dir) b += '[';
    b += "{\"name\":";
    appendJsonString(b, name, JsonEscapes::controlsAndDelete);
    // With no mode written, notreg is what makes importNcdu take the entry for a link again.
    if (e.link) {
        b += ",\"asize\":0,\"notreg\":true";
    } else if (!e.dir) {
        b += ",\"asize\":";
        appendNumber(b, e.size);
        b += ",\"dsize\":";
        appendNumber(b, e.diskBytes.value_or(e.size));  // no other figure: the size
        if (e.ino) {
            b += ",\"ino\":";
            appendNumber(b, *e.ino);
            b += ",\"hlnkc\":true,\"nlink\":";
            appendNumber(b, e.nlink);
        }
        if (e.mtimeMs) {
            const std::int64_t ms = *e.mtimeMs;
            b += ",\"mtime\":";
            // Division truncates toward zero, so negative times need the correction: -1500 ms
            // gives -1 with remainder -500, hence -2 seconds.
            appendNumber(b, ms / 1000 - (ms % 1000 < 0 ? 1 : 0));  // rounded down
        }
    }
    b += '}';
}

}  // namespace

NcduExportResult exportNcdu(const std::string& dbPath, const std::string& outFile) {
    Db db(dbPath);
    // Ids follow the walk, a folder before everything inside it, so in id order every entry
    // comes after its folder and a folder's contents are contiguous.
    // Allocated sizes and hard links where the scan kept them.
    sqlite3_stmt* hasDisk = db.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'node_disk'");
    const bool withDisk = sqlite3_step(hasDisk) == SQLITE_ROW && sqlite3_column_int(hasDisk, 0) > 0;
    // The LEFT JOIN keeps nodes that have no node_disk row, and literal NULLs stand in where the
    // table is absent, so entryOf finds the same ten columns either way.
    sqlite3_stmt* rows = db.prepare(
        withDisk ? "SELECT n.id, n.parent_id, n.name, n.is_dir, n.is_symlink, n.size_bytes, "
                   "n.last_modified, d.disk_bytes, d.ino, d.nlink FROM nodes n LEFT JOIN "
                   "node_disk d ON d.id = n.id ORDER BY n.id"
                 : "SELECT id, parent_id, name, is_dir, is_symlink, size_bytes, last_modified, "
                   "NULL, NULL, NULL FROM nodes ORDER BY id");
    int rc = sqlite3_step(rows);
    if (rc != SQLITE_ROW) {
        if (rc == SQLITE_DONE) throw std::runtime_error("the scan database holds no entries");
        db.fail();
    }
    if (sqlite3_column_type(rows, 1) != SQLITE_NULL || sqlite3_column_int(rows, 3) != 1)
        throw std::runtime_error("the first entry of the scan database is not its root folder");
    sqlite3_stmt* rootPath = db.prepare("SELECT path FROM nodes WHERE id = ?");
    sqlite3_bind_int64(rootPath, 1, sqlite3_column_int64(rows, 0));
    if (sqlite3_step(rootPath) != SQLITE_ROW) db.fail();

    // Created only now, so a database that fails the checks above leaves the output file
    // untouched.
    Output out(outFile);
    std::string& b = out.buf();
    NcduExportResult r;
    b += "[1,2,{\"progname\":\"vantorra\",\"progver\":\"" VANTORRA_VERSION "\",\"timestamp\":";
    b += std::to_string(static_cast<long long>(std::time(nullptr)));
    b += "},\n[{\"name\":";
    appendJsonString(b, textOf(rootPath, 0),
                     JsonEscapes::controlsAndDelete);  // the root's whole path, as ncdu writes it
    b += '}';
    // Ids of the folders whose arrays are still open, root first; `rows` still stands on the root
    // row here.
    std::vector<std::int64_t> open{sqlite3_column_int64(rows, 0)};
    ++r.entries;

    auto write = [&](const Entry& e, std::string_view name) {
        appendEntry(b, e, name);
        ++r.entries;
        out.maybeFlush();
    };
    if (hasRefreshes(db)) {
        // A refreshed folder's new rows come after everything else in id order: folder by
        // folder instead, each one's entries in id order (the walk's order).
        sqlite3_stmt* kids = db.prepare(
            withDisk
                ? "SELECT n.id, n.parent_id, n.name, n.is_dir, n.is_symlink, n.size_bytes, "
                  "n.last_modified, d.disk_bytes, d.ino, d.nlink FROM nodes n LEFT JOIN "
                  "node_disk d ON d.id = n.id WHERE n.parent_id = ? ORDER BY n.id"
                : "SELECT id, parent_id, name, is_dir, is_symlink, size_bytes, "
                  "last_modified, NULL, NULL, NULL FROM nodes WHERE parent_id = ? ORDER BY id");
        // Reads all children into memory and resets the statement, since `kids` is bound again for
        // a subfolder before this folder is done.
        auto listing = [&](std::int64_t id) {
            std::vector<Entry> list;
            sqlite3_bind_int64(kids, 1, id);
            int k = 0;
            while ((k = sqlite3_step(kids)) == SQLITE_ROW) list.push_back(entryOf(kids));
            if (k != SQLITE_DONE) db.fail();
            sqlite3_reset(kids);
            return list;
        };
        // One level for each open folder: its children and the index of the next one to write. An
        // explicit stack keeps deep trees off the call stack.
        std::vector<std::pair<std::vector<Entry>, std::size_t>> levels;
        levels.emplace_back(listing(open.back()), 0);
        while (!levels.empty()) {
            auto& [list, next] = levels.back();
            if (next == list.size()) {
                levels.pop_back();
                b += ']';
                continue;
            }
            // Moved into a local because the emplace_back below may reallocate levels and leave
            // `list` and `next` dangling; both are bound afresh on the next turn.
            const Entry e = std::move(list[next++]);
            write(e, e.name);
            if (e.dir) levels.emplace_back(listing(e.id), 0);
        }
        b += "]\n";
        out.finish();
        return r;
    }

    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(rows, 0);
        if (sqlite3_column_type(rows, 1) == SQLITE_NULL)
            throw std::runtime_error("the scan database holds more than one root");
        const std::int64_t parent = sqlite3_column_int64(rows, 1);
        // Closes folders until the entry's own is on top. With root 1, folder 2 and its file 3
        // written, a file 4 whose parent is 1 finds {1, 2} open, so one bracket is written and 2
        // is popped. Running empty means the parent is not an open folder.
        while (!open.empty() && open.back() != parent) {
            b += ']';
            open.pop_back();
        }
        if (open.empty())
            throw std::runtime_error("entry " + std::to_string(id) +
                                     " does not follow its folder in the scan database");
        const Entry e = entryOf(rows, false);
        write(e, textOf(rows, 2));
        if (e.dir) open.push_back(id);
    }
    if (rc != SQLITE_DONE) db.fail();
    // Folders still open after the last row, the root among them, are closed here, then the outer
    // array.
    b.append(open.size(), ']');
    b += "]\n";
    out.finish();
    return r;
}

}  // namespace vantorra
