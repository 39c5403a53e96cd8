/*
 * Gives scanner tests a blocking scan, a temporary file system to scan across, and a direct view
 * of the SQLite file. RawDb opens its own connection, so a test can check stored rows or change
 * them with plain SQL, independently of the scanner's own code.
 */
#pragma once

#include "services/scanner/scanner.h"
#include "support/async_support.h"

#include <sqlite3.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vantorra::test {

// Runs one scan to its end on the event loop; throws what the handle's result throws.
inline ScanResult scanNow(const std::string& root, const std::string& dbPath,
                          ScanOptions options = {}) {
    auto handle = DiskScanner::start(root, dbPath, std::move(options));
    return waitForTask(handle->result());
}

// A small tmpfs mounted on an existing folder for its lifetime; `error()` says why not when
// the system refused (no privilege, no mount namespace).
class TmpfsMount {
public:
    // A refused mount does not throw; the caller has to check mounted() before relying on a
    // separate file system.
    explicit TmpfsMount(std::string at) : _at(std::move(at)) {
        if (::mount("tmpfs", _at.c_str(), "tmpfs", 0, "size=4m") == 0)
            _mounted = true;
        else
            _error = std::strerror(errno);
    }
    ~TmpfsMount() {
        // MNT_DETACH takes the mount out of the tree at once even when something still holds a
        // file open there, where a plain unmount would fail as busy.
        if (_mounted) ::umount2(_at.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same path a second time.
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;
    bool mounted() const { return _mounted; }
    const std::string& error() const { return _error; }

private:
    std::string _at;
    bool _mounted = false;
    std::string _error;
};

// One `nodes` row as stored.
struct DbRow {
    std::int64_t id = 0;
    // Empty stands for SQL NULL, which keeps a row without a parent distinct from one whose parent
    // id is 0.
    std::optional<std::int64_t> parentId;
    std::string name, path;
    int isDir = 0, isSymlink = 0;
    std::int64_t size = 0, files = 0, dirs = 0;
    std::optional<std::int64_t> mtime;
    // Compares every field, so whole row lists from two databases can be checked with ==, ids and
    // times included.
    bool operator==(const DbRow&) const = default;
};

// Reads a table through a fresh connection (rows of `nodes` in id order).
class RawDb {
public:
    explicit RawDb(const std::string& path) {
        // The create flag is left out, so a wrong path throws instead of producing a new empty
        // database.
        if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open " + path);
    }
    ~RawDb() { sqlite3_close(_db); }
    // The handle stays owned by this object and is closed in its destructor; callers must not
    // close it.
    sqlite3* db() const { return _db; }

    std::vector<DbRow> nodes() const {
        std::vector<DbRow> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(_db,
                           "SELECT id, parent_id, name, path, is_dir, is_symlink, size_bytes, "
                           "file_count, dir_count, last_modified FROM nodes ORDER BY id",
                           -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            DbRow r;
            r.id = sqlite3_column_int64(s, 0);
            // The type is checked first because sqlite3_column_int64 returns 0 for NULL, which
            // would look like a real id.
            if (sqlite3_column_type(s, 1) != SQLITE_NULL) r.parentId = sqlite3_column_int64(s, 1);
            r.name = text(s, 2);
            r.path = text(s, 3);
            r.isDir = sqlite3_column_int(s, 4);
            r.isSymlink = sqlite3_column_int(s, 5);
            r.size = sqlite3_column_int64(s, 6);
            r.files = sqlite3_column_int64(s, 7);
            r.dirs = sqlite3_column_int64(s, 8);
            if (sqlite3_column_type(s, 9) != SQLITE_NULL) r.mtime = sqlite3_column_int64(s, 9);
            out.push_back(std::move(r));
        }
        sqlite3_finalize(s);
        return out;
    }

    // First column of every row of a query, as text.
    std::vector<std::string> column(const std::string& sql) const {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(_db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(_db));
        while (sqlite3_step(s) == SQLITE_ROW) out.push_back(text(s, 0));
        sqlite3_finalize(s);
        return out;
    }

    void exec(const std::string& sql) const {
        if (sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(_db));
    }

private:
    static std::string text(sqlite3_stmt* s, int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
        // Taking the length from SQLite keeps text with embedded zero bytes whole. It is asked for
        // after the text call, so it matches the converted UTF-8 form.
        return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s, i))) : std::string();
    }
    sqlite3* _db = nullptr;
};

}  // namespace vantorra::test
