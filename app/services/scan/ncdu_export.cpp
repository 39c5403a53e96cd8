#include "services/scan/ncdu_export.h"

#include "util/sqlite_prepare.h"
#include "util/text_util.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vantorra {
namespace {

constexpr std::size_t kFlushAt = 1 << 20;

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
        _buf.reserve(kFlushAt + 4096);
    }
    ~Output() {
        if (!_file.empty() && _fd >= 0) {
            ::close(_fd);
            if (!_done) (void)::unlink(_file.c_str());
        }
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    std::string& buf() { return _buf; }
    void maybeFlush() {
        if (_buf.size() >= kFlushAt) flush();
    }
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
            const std::string msg = _db ? sqlite3_errmsg(_db) : "out of memory";
            sqlite3_close(_db);
            throw std::runtime_error("cannot open " + path + ": " + msg);
        }
    }
    ~Db() {
        for (sqlite3_stmt* s : _stmts) sqlite3_finalize(s);
        sqlite3_close(_db);
    }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3_stmt* prepare(const char* sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(_db, sql, -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(std::string("not a scan database: ") + sqlite3_errmsg(_db));
        _stmts.push_back(s);
        return s;
    }
    [[noreturn]] void fail() const { throw std::runtime_error(sqlite3_errmsg(_db)); }

private:
    sqlite3* _db = nullptr;
    std::vector<sqlite3_stmt*> _stmts;
};

}  // namespace

NcduExportResult exportNcdu(const std::string& dbPath, const std::string& outFile) {
    Db db(dbPath);
    // Ids follow the walk, a folder before everything inside it, so in id order every entry
    // comes after its folder and a folder's contents are contiguous.
    // Allocated sizes and hard links where the scan kept them.
    sqlite3_stmt* hasDisk = db.prepare(
        "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'node_disk'");
    const bool withDisk = sqlite3_step(hasDisk) == SQLITE_ROW && sqlite3_column_int(hasDisk, 0) > 0;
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

    Output out(outFile);
    std::string& b = out.buf();
    NcduExportResult r;
    b += "[1,2,{\"progname\":\"vantorra\",\"progver\":\"" VANTORRA_VERSION "\",\"timestamp\":";
    b += std::to_string(static_cast<long long>(std::time(nullptr)));
    b += "},\n[{\"name\":";
    appendJsonString(b, textOf(rootPath, 0),
                     JsonEscapes::controlsAndDelete);  // the root's whole path, as ncdu writes it
    b += '}';
    std::vector<std::int64_t> open{sqlite3_column_int64(rows, 0)};
    ++r.entries;

    while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
        const std::int64_t id = sqlite3_column_int64(rows, 0);
        if (sqlite3_column_type(rows, 1) == SQLITE_NULL)
            throw std::runtime_error("the scan database holds more than one root");
        const std::int64_t parent = sqlite3_column_int64(rows, 1);
        while (!open.empty() && open.back() != parent) {
            b += ']';
            open.pop_back();
        }
        if (open.empty())
            throw std::runtime_error("entry " + std::to_string(id) +
                                     " does not follow its folder in the scan database");
        b += ",\n";
        const bool dir = sqlite3_column_int(rows, 3) == 1;
        const bool link = sqlite3_column_int(rows, 4) == 1;
        if (dir) b += '[';
        b += "{\"name\":";
        appendJsonString(b, textOf(rows, 2), JsonEscapes::controlsAndDelete);
        if (link) {
            b += ",\"asize\":0,\"notreg\":true";
        } else if (!dir) {
            const std::string size = std::to_string(sqlite3_column_int64(rows, 5));
            b += ",\"asize\":";
            b += size;
            b += ",\"dsize\":";
            if (sqlite3_column_type(rows, 7) == SQLITE_NULL)
                b += size;  // no other figure
            else
                b += std::to_string(sqlite3_column_int64(rows, 7));
            if (sqlite3_column_type(rows, 8) != SQLITE_NULL) {
                b += ",\"ino\":";
                b += std::to_string(sqlite3_column_int64(rows, 8));
                b += ",\"hlnkc\":true,\"nlink\":";
                b += std::to_string(sqlite3_column_int64(rows, 9));
            }
            if (sqlite3_column_type(rows, 6) != SQLITE_NULL) {
                const std::int64_t ms = sqlite3_column_int64(rows, 6);
                b += ",\"mtime\":";
                b += std::to_string(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));  // rounded down
            }
        }
        b += '}';
        if (dir) open.push_back(id);
        ++r.entries;
        out.maybeFlush();
    }
    if (rc != SQLITE_DONE) db.fail();
    b.append(open.size(), ']');
    b += "]\n";
    out.finish();
    return r;
}

}  // namespace vantorra
