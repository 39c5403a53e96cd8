/*
 * Reads a finished scan out of a SQLite database as FsNode values and removes paths from it while
 * keeping folder totals right. Queries go through _stmt, which caches one prepared statement per
 * SQL text and hands it out reset, so two reads of the same SQL must not overlap. Rows become
 * nodes in _fromRow, which also marks the folders listed in the meta table as unscanned. Disk
 * sizes live in the separate table node_disk, which hasDiskSizes looks for once. Removal runs in
 * one transaction, deletes entries one by one and writes the reduced folder totals at the end.
 */
#include "services/scan/scan_store.h"

#include "services/scanner/scan_messages.h"
#include "util/sqlite_prepare.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>

namespace vantorra {
namespace {

// Collects the id bound as ?1 and the ids of its descendants, the starting row included; a SELECT
// or DELETE is appended to it. UNION ALL does not drop repeated ids, so the recursion ends only
// because parent links form a tree. A cycle in parent_id would keep it running.
constexpr const char* kSubtree =
    "WITH RECURSIVE sub(id) AS (  SELECT id FROM nodes WHERE id = ?1   UNION ALL   SELECT n.id "
    "FROM nodes n JOIN sub ON n.parent_id = sub.id)";

// SQLite keeps only the message of the latest call on a connection, so this has to run before any
// other call on `db`. Being noreturn, it lets step() end without a return value.
[[noreturn]] void fail(sqlite3* db) {
    throw SqliteError(sqlite3_errmsg(db));
}

}  // namespace

// A cached prepared statement; reset before every use, columns readable by name.
class ScanStore::Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql) : _db(db) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &_s, nullptr) !=
            SQLITE_OK)
            fail(db);
        // Column names are mapped once here so that readers can ask by name. When a result has the
        // same name twice, emplace keeps the first position.
        const int n = sqlite3_column_count(_s);
        for (int i = 0; i < n; ++i) _cols.emplace(sqlite3_column_name(_s, i), i);
    }
    ~Stmt() { sqlite3_finalize(_s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // sqlite3_reset leaves old bindings in place and sqlite3_bind_* refuses a statement that is
    // still being stepped, so both calls are needed before new values are bound. Calling this
    // after the last read also ends the read the statement holds open.
    Stmt& start() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
        return *this;
    }
    // Positions count from 1, as SQLite does.
    void bind(int i, const SqlValue& v) {
        int rc = SQLITE_OK;
        if (std::holds_alternative<std::nullptr_t>(v))
            rc = sqlite3_bind_null(_s, i);
        else if (auto* n = std::get_if<std::int64_t>(&v))
            rc = sqlite3_bind_int64(_s, i, *n);
        else if (auto* d = std::get_if<double>(&v))
            rc = sqlite3_bind_double(_s, i, *d);
        else {
            const auto& t = std::get<std::string>(v);
            // SQLITE_TRANSIENT makes SQLite copy the text during the call, so `v` may be gone by
            // the time the statement is stepped. An empty string is bound as empty text, not as
            // NULL.
            rc = sqlite3_bind_text(_s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) fail(_db);
    }
    // True while a row is available.
    bool step() {
        const int rc = sqlite3_step(_s);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        fail(_db);
    }
    // For statements run for their effect: steps to the end, discarding rows, then resets. The
    // bindings stay, so a caller in a loop has to bind every parameter again or the previous value
    // is reused.
    void run() {
        while (step()) {
        }
        sqlite3_reset(_s);
    }
    int col(const char* name) const {
        auto it = _cols.find(name);
        if (it == _cols.end()) throw SqliteError(std::string("no such column: ") + name);
        return it->second;
    }
    bool isNull(const char* name) const {
        return sqlite3_column_type(_s, col(name)) == SQLITE_NULL;
    }
    // The type is checked first because sqlite3_column_int64 quietly turns NULL and non-numeric
    // text into 0, which would pass for a real size or id. Columns that may be NULL go through
    // optInteger.
    std::int64_t integer(const char* name) const {
        const int i = col(name);
        if (sqlite3_column_type(_s, i) != SQLITE_INTEGER)
            throw SqliteError(std::string("column is not an integer: ") + name);
        return sqlite3_column_int64(_s, i);
    }
    std::optional<std::int64_t> optInteger(const char* name) const {
        if (isNull(name)) return std::nullopt;
        return integer(name);
    }
    std::string text(const char* name) const {
        const int i = col(name);
        if (sqlite3_column_type(_s, i) != SQLITE_TEXT)
            throw SqliteError(std::string("column is not text: ") + name);
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s, i));
        // The length comes from sqlite3_column_bytes, asked after sqlite3_column_text because the
        // text call may convert the value. Taking the length this way keeps text with embedded
        // zero bytes whole.
        return std::string(p, static_cast<size_t>(sqlite3_column_bytes(_s, i)));
    }

    // The positions of the `nodes` columns, looked up once per statement.
    struct NodeCols {
        int id, parentId, name, path, isDir, isSymlink, sizeBytes, fileCount, dirCount,
            lastModified;
        int diskBytes;  // -1: the statement does not read `node_disk`
    };
    // Filled on first use and kept with the cached statement, so reading many rows costs no name
    // lookups. A statement missing one of the `nodes` columns throws here; only disk_bytes may be
    // absent.
    const NodeCols& nodeCols() {
        if (!_nodeCols)
            _nodeCols = NodeCols{col("id"),
                                 col("parent_id"),
                                 col("name"),
                                 col("path"),
                                 col("is_dir"),
                                 col("is_symlink"),
                                 col("size_bytes"),
                                 col("file_count"),
                                 col("dir_count"),
                                 col("last_modified"),
                                 _cols.count("disk_bytes") ? col("disk_bytes") : -1};
        return *_nodeCols;
    }
    bool isNullAt(int i) const { return sqlite3_column_type(_s, i) == SQLITE_NULL; }
    std::int64_t integerAt(int i, const char* name) const {
        if (sqlite3_column_type(_s, i) != SQLITE_INTEGER)
            throw SqliteError(std::string("column is not an integer: ") + name);
        return sqlite3_column_int64(_s, i);
    }
    std::string textAt(int i, const char* name) const {
        if (sqlite3_column_type(_s, i) != SQLITE_TEXT)
            throw SqliteError(std::string("column is not text: ") + name);
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s, i));
        return std::string(p, static_cast<size_t>(sqlite3_column_bytes(_s, i)));
    }

    // Any column of the current row, by position.
    int columnCount() const { return sqlite3_column_count(_s); }
    const char* columnName(int i) const { return sqlite3_column_name(_s, i); }
    SqlValue value(int i) const {
        switch (sqlite3_column_type(_s, i)) {
            case SQLITE_INTEGER:
                return std::int64_t{sqlite3_column_int64(_s, i)};
            case SQLITE_FLOAT:
                return sqlite3_column_double(_s, i);
            case SQLITE_NULL:
                return nullptr;
            // Text and blobs both come back as a std::string of their bytes, so a caller cannot
            // tell the two apart.
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s, i));
                return std::string(p, static_cast<size_t>(sqlite3_column_bytes(_s, i)));
            }
        }
    }

private:
    sqlite3* _db;
    sqlite3_stmt* _s = nullptr;
    std::unordered_map<std::string, int> _cols;
    std::optional<NodeCols> _nodeCols;
};

namespace {
// ends_with_nocase(text, suffix, ...): 1 when the text ends with one of the suffixes, ASCII
// letters in any case; what `text LIKE '%suffix'` answers for a suffix without wildcards, at
// a fraction of the cost over a whole table.
void endsWithNoCase(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // NULL text, or a call without suffixes, answers 0 rather than NULL.
    if (argc < 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto* text = sqlite3_value_text(argv[0]);
    const auto size = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    const auto lower = [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
    };
    for (int i = 1; i < argc; ++i) {
        const auto* suffix = sqlite3_value_text(argv[i]);
        const auto n = static_cast<std::size_t>(sqlite3_value_bytes(argv[i]));
        // A NULL suffix or one longer than the text cannot match, and the length test also keeps
        // size - n from wrapping around. For "Photo.JPG" (9 bytes) and ".jpg" (4) the comparison
        // starts at byte 5. An empty suffix matches any text.
        if (!suffix || n > size) continue;
        std::size_t k = 0;
        while (k < n && lower(text[size - n + k]) == lower(suffix[k])) ++k;
        if (k == n) {
            sqlite3_result_int(ctx, 1);
            return;
        }
    }
    sqlite3_result_int(ctx, 0);
}
}  // namespace

std::unique_ptr<ScanStore> ScanStore::open(const std::string& path) {
    prepareSqlite();
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new empty database.
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open can still hand back a connection, which has to be closed. The message is
        // copied first because it belongs to that connection; sqlite3_close accepts null.
        std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw SqliteError(msg);
    }
    // Registered on this connection only, before any statement is prepared, since SQL naming the
    // function fails to prepare without it. The -1 accepts any number of arguments, hence the
    // count check in the function itself.
    if (sqlite3_create_function_v2(db, "ends_with_nocase", -1,
                                   SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                   endsWithNoCase, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::string msg = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw SqliteError(msg);
    }
    std::unique_ptr<ScanStore> store(new ScanStore(db));
    store->_loadUnscanned();
    return store;
}

// Fills _unscanned from two comma-separated id lists in the meta table. An id in both lists keeps
// otherFileSystem, because that list is read first and emplace does not overwrite.
void ScanStore::_loadUnscanned() {
    for (const auto& [key, why] : {std::pair{kMetaOtherFileSystemIds, Unscanned::otherFileSystem},
                                   std::pair{kMetaExcludedIds, Unscanned::excluded}}) {
        std::optional<std::string> text;
        try {
            text = metaString(key);
        } catch (const SqliteError&) {
            return;  // no meta table: nothing was left out
        }
        if (!text) continue;
        size_t i = 0;
        while (i < text->size()) {
            size_t j = text->find(',', i);
            if (j == std::string::npos) j = text->size();
            std::int64_t id = 0;
            const auto [end, ec] = std::from_chars(text->data() + i, text->data() + j, id);
            // An item counts only when the whole of it is a number that fits: "12,,x7,40" yields
            // 12 and 40, and the empty item and "x7" are passed over.
            if (ec == std::errc() && end == text->data() + j) _unscanned.emplace(id, why);
            i = j + 1;
        }
    }
}

// The map is cleared first because loading only adds: ids no longer listed would stay, and ids
// whose reason changed would keep the old one.
void ScanStore::reloadUnscanned() {
    _unscanned.clear();
    _loadUnscanned();
}

// Returns the nodes by ascending id, so the order does not depend on that of the map. An id whose
// row no longer exists, for example after removePaths, is left out. Disk sizes are not joined in
// here.
std::vector<FsNode> ScanStore::unscannedNodes() {
    std::vector<std::int64_t> ids;
    ids.reserve(_unscanned.size());
    for (const auto& entry : _unscanned) ids.push_back(entry.first);
    std::sort(ids.begin(), ids.end());
    std::vector<FsNode> out;
    for (const std::int64_t id : ids) {
        Stmt& s = _stmt("SELECT * FROM nodes WHERE id = ?");
        s.bind(1, id);
        if (s.step()) out.push_back(_fromRow(s));
    }
    return out;
}

ScanStore::ScanStore(sqlite3* db) : _db(db) {}

// From here on the connection refuses writes, so removePaths cannot work on a store tuned this
// way. A negative cache_size is in KiB, which makes the page cache 16 MiB.
void ScanStore::tuneForBulkReads() {
    if (!_db) throw SqliteError("scan store is closed");
    // Mapped reads skip a copy per page; the cache keeps the inner pages of the indexes.
    for (const char* pragma :
         {"PRAGMA query_only = 1", "PRAGMA mmap_size = 0", "PRAGMA cache_size = -16384"})
        if (sqlite3_exec(_db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) fail(_db);
}

ScanStore::~ScanStore() {
    dispose();
}

void ScanStore::dispose() {
    // Statements are finalized before the connection closes, since sqlite3_close refuses to close
    // while any remain. A second call does nothing, so the destructor may follow an explicit
    // dispose.
    _stmts.clear();
    if (_db) sqlite3_close(_db);
    _db = nullptr;
}

// Returns the cached statement for exactly this SQL text, reset and with no bindings. Asking for
// the same text while an earlier caller is still stepping it restarts that caller's read. The
// references stay valid until dispose, as each statement is held by its own unique_ptr.
ScanStore::Stmt& ScanStore::_stmt(const std::string& sql) {
    if (!_db) throw SqliteError("scan store is closed");
    auto it = _stmts.find(sql);
    if (it == _stmts.end()) it = _stmts.emplace(sql, std::make_unique<Stmt>(_db, sql)).first;
    return it->second->start();
}

FsNode ScanStore::_fromRow(Stmt& row, bool withTime) const {
    const auto& c = row.nodeCols();
    FsNode n;
    // With `withTime` false the conversion to a date is skipped and lastModified stays unset;
    // forEachNode passes the raw milliseconds separately.
    if (withTime && !row.isNullAt(c.lastModified))
        n.lastModified = FsNode::timeFromMillis(row.integerAt(c.lastModified, "last_modified"));
    n.id = row.integerAt(c.id, "id");
    if (!row.isNullAt(c.parentId)) n.parentId = row.integerAt(c.parentId, "parent_id");
    n.path = row.textAt(c.path, "path");
    n.name = row.textAt(c.name, "name");
    n.isDir = row.integerAt(c.isDir, "is_dir") == 1;
    n.isSymlink = row.integerAt(c.isSymlink, "is_symlink") == 1;
    n.sizeBytes = row.integerAt(c.sizeBytes, "size_bytes");
    n.fileCount = row.integerAt(c.fileCount, "file_count");
    n.dirCount = row.integerAt(c.dirCount, "dir_count");
    // diskBytes stays unset both when the statement does not read disk sizes and when the left
    // join found no node_disk row, so an unknown size is not reported as 0.
    if (c.diskBytes >= 0 && !row.isNullAt(c.diskBytes))
        n.diskBytes = row.integerAt(c.diskBytes, "disk_bytes");
    if (!_unscanned.empty() && n.isDir) {
        const auto it = _unscanned.find(n.id);
        if (it != _unscanned.end()) n.unscanned = it->second;
    }
    return n;
}

std::optional<FsNode> ScanStore::root() {
    auto& s = _stmt(_nodesSelect() + " WHERE n.parent_id IS NULL ORDER BY n.id LIMIT 1");
    std::optional<FsNode> r;
    if (s.step()) r = _fromRow(s);
    s.start();
    return r;
}

// Returns at most kChildLimit children, largest first and equal sizes by name, plus one rollup
// node standing for the rest. A node with id 0 that already carries children is answered from
// memory.
std::vector<FsNode> ScanStore::childrenOf(const FsNode& node) {
    if (node.id == 0 && !node.children.empty()) return node.children;
    std::vector<FsNode> list;
    auto& s = _stmt(_nodesSelect() +
                    " WHERE n.parent_id = ? ORDER BY n.size_bytes DESC, n.name ASC LIMIT ?");
    s.bind(1, node.id);
    s.bind(2, std::int64_t{kChildLimit});
    while (s.step()) list.push_back(_fromRow(s));
    s.start();

    const bool disk = hasDiskSizes();
    auto& a = _stmt(disk ? "SELECT COUNT(*) c, COALESCE(SUM(n.size_bytes), 0) s, "
                           "COALESCE(SUM(n.file_count), 0) f, SUM(d.disk_bytes) d FROM nodes n "
                           "LEFT JOIN node_disk d ON d.id = n.id WHERE n.parent_id = ?"
                         : "SELECT COUNT(*) c, COALESCE(SUM(size_bytes), 0) s, "
                           "COALESCE(SUM(file_count), 0) f, NULL d FROM nodes WHERE parent_id = ?");
    // This second query totals all children, listed or not. COALESCE turns the NULL sum of no rows
    // into 0, which integer() needs; `d` is left NULL when no child has a disk size.
    a.bind(1, node.id);
    std::int64_t c = 0, sz = 0, f = 0;
    std::optional<std::int64_t> d;
    if (a.step()) {
        c = a.integer("c");
        sz = a.integer("s");
        f = a.integer("f");
        d = a.optInteger("d");
    }
    a.start();
    if (static_cast<std::int64_t>(list.size()) >= c) return list;

    std::int64_t listedSize = 0, listedFiles = 0, listedDisk = 0;
    for (const auto& n : list) {
        listedSize += n.sizeBytes;
        listedFiles += n.fileCount;
        // A child without a disk size adds 0, just as SUM skips its NULL, so the difference below
        // covers the unlisted children only.
        listedDisk += n.diskBytes.value_or(0);
    }
    // The rollup is the total minus what is listed: with 1003 children, 1000 of them listed, and
    // 500 bytes in all of which 480 are listed, it reads "3 smaller items" with 20 bytes.
    const std::int64_t left = c - static_cast<std::int64_t>(list.size());
    FsNode rollup;
    rollup.name = left == 1 ? "1 smaller item" : std::to_string(left) + " smaller items";
    rollup.isRollup = true;
    rollup.sizeBytes = sz - listedSize;
    rollup.fileCount = f - listedFiles;
    if (d) rollup.diskBytes = std::max<std::int64_t>(*d - listedDisk, 0);
    list.push_back(std::move(rollup));
    return list;
}

std::string ScanStore::_nodesSelect() {
    return hasDiskSizes()
               ? "SELECT n.*, d.disk_bytes FROM nodes n LEFT JOIN node_disk d ON d.id = n.id"
               : "SELECT n.* FROM nodes n";
}

std::optional<FsNode> ScanStore::nodeByPath(const std::string& path) {
    auto& s = _stmt(_nodesSelect() + " WHERE n.path = ? LIMIT 1");
    s.bind(1, path);
    std::optional<FsNode> r;
    if (s.step()) r = _fromRow(s);
    s.start();
    return r;
}

std::optional<QDateTime> ScanStore::newestUnder(const FsNode& node) {
    // A node with id 0 is not looked up; its own time is the answer. For others the maximum covers
    // the node itself and everything below it, and is empty when no row there has a time.
    if (node.id == 0) return node.lastModified;
    auto& s = _stmt(std::string(kSubtree) +
                    " SELECT MAX(last_modified) m FROM nodes WHERE id IN (SELECT id FROM sub)");
    s.bind(1, node.id);
    std::optional<QDateTime> r;
    if (s.step())
        if (auto ms = s.optInteger("m")) r = FsNode::timeFromMillis(*ms);
    s.start();
    return r;
}

std::vector<FsNode> ScanStore::selectNodes(const std::string& sql,
                                           const std::vector<SqlValue>& args) {
    // The SQL must return the `nodes` columns under their own names, otherwise nodeCols throws on
    // the first row. `args` fill the parameters in order, the first at position 1.
    auto& s = _stmt(sql);
    for (size_t i = 0; i < args.size(); ++i) s.bind(static_cast<int>(i + 1), args[i]);
    std::vector<FsNode> out;
    while (s.step()) out.push_back(_fromRow(s));
    s.start();
    return out;
}

// Streams rows to `fn` one at a time instead of collecting them. `fn` must not run the same SQL on
// this store, since that would reset the statement being read. `extras` is one object reused for
// each row, so `fn` has to copy what it wants to keep.
void ScanStore::forEachNode(const std::string& sql, const std::vector<SqlValue>& args,
                            const std::function<void(FsNode&&, const RowExtras&)>& fn,
                            bool withTimes) {
    auto& s = _stmt(sql);
    for (size_t i = 0; i < args.size(); ++i) s.bind(static_cast<int>(i + 1), args[i]);
    // An optional column named "tag" lets the SQL label its rows; without it the tag is 0. When
    // present it must hold an integer in every row.
    int tag = -1;
    for (int i = 0; i < s.columnCount(); ++i)
        if (s.columnName(i) == std::string_view("tag")) tag = i;
    // Reset even when `fn` throws, so the statement does not hold its read open.
    struct Reset {
        Stmt& s;
        ~Reset() { s.start(); }
    } reset{s};
    const int modified = s.nodeCols().lastModified;
    RowExtras extras;
    while (s.step()) {
        extras.tag = tag < 0 ? 0 : s.integerAt(tag, "tag");
        extras.lastModifiedMs = s.isNullAt(modified)
                                    ? std::nullopt
                                    : std::optional(s.integerAt(modified, "last_modified"));
        fn(_fromRow(s, withTimes), extras);
    }
}

std::string ScanStore::queryPlan(const std::string& sql) {
    std::string plan;
    for (const auto& row : selectRows("EXPLAIN QUERY PLAN " + sql)) {
        // The fourth column of EXPLAIN QUERY PLAN holds the readable step; the steps are joined
        // with "; ".
        if (row.size() < 4 || !std::holds_alternative<std::string>(row[3])) continue;
        if (!plan.empty()) plan += "; ";
        plan += std::get<std::string>(row[3]);
    }
    return plan;
}

std::vector<std::vector<ScanStore::SqlValue>> ScanStore::selectRows(
    const std::string& sql, const std::vector<SqlValue>& args) {
    auto& s = _stmt(sql);
    for (size_t i = 0; i < args.size(); ++i) s.bind(static_cast<int>(i + 1), args[i]);
    std::vector<std::vector<SqlValue>> out;
    while (s.step()) {
        auto& row = out.emplace_back();
        for (int i = 0; i < s.columnCount(); ++i) row.push_back(s.value(i));
    }
    s.start();
    return out;
}

void ScanStore::removePaths(const std::vector<std::string>& paths) {
    if (!_db) throw SqliteError("scan store is closed");
    // One transaction for the whole removal: a commit per path made thousands of them.
    if (sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw SqliteError(sqlite3_errmsg(_db));
    try {
        _removeEach(paths);
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        // The message is copied before ROLLBACK replaces it. A failed COMMIT can leave the
        // transaction open, and the next BEGIN would then fail.
        const SqliteError error(sqlite3_errmsg(_db));
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw error;
    }
}

namespace {
// What a row's path starts every path beneath it with.
std::string prefixBelow(const std::string& path) {
    std::string p = path;
    while (!p.empty() && p.back() == '/') p.pop_back();
    // Trailing slashes are removed before one is added, so "/" gives "/" and "/a/" gives "/a/".
    // The closing slash keeps "/ab" from counting as beneath "/a".
    return p + '/';
}
}  // namespace

// Each removed entry's rows go at once; what the folders above it lose is summed per folder and
// written once per folder at the end (a removal of many files from few folders otherwise
// updates the same rows thousands of times). Totals are never read inside the loop, except for
// an entry that is itself a folder above earlier removals: its pending loss counts first.
void ScanStore::_removeEach(const std::vector<std::string>& paths) {
    const bool disk = hasDiskSizes();
    // The statements are fetched once and reused in the loop. They have to differ in text from
    // those _linksKept uses, because a shared statement would be reset under its other user.
    auto& find = _stmt(
        disk ? "SELECT n.id, n.parent_id, n.is_dir, n.size_bytes, n.file_count, n.dir_count, "
               "d.disk_bytes FROM nodes n LEFT JOIN node_disk d ON d.id = n.id WHERE n.path = ? "
               "LIMIT 1"
             : "SELECT id, parent_id, is_dir, size_bytes, file_count, dir_count, NULL disk_bytes "
               "FROM nodes WHERE path = ? LIMIT 1");
    auto& folderRow = _stmt("SELECT parent_id, path FROM nodes WHERE id = ?");
    auto& dropTree =
        _stmt(std::string(kSubtree) + " DELETE FROM nodes WHERE id IN (SELECT id FROM sub)");
    auto& dropOne = _stmt("DELETE FROM nodes WHERE id = ?");
    Stmt* dropDiskTree = nullptr;
    Stmt* dropDiskOne = nullptr;
    if (disk) {
        dropDiskTree = &_stmt(std::string(kSubtree) +
                              " DELETE FROM node_disk WHERE id IN (SELECT id FROM sub)");
        dropDiskOne = &_stmt("DELETE FROM node_disk WHERE id = ?");
    }

    struct Lowered {
        std::int64_t bytes = 0, files = 0, dirs = 0, diskBytes = 0;
    };
    std::unordered_map<std::int64_t, Lowered> lowered;  // by folder id
    struct Folder {
        std::optional<std::int64_t> parent;
        std::string below;  // its path and a separator
    };
    std::unordered_map<std::int64_t, Folder> folders;  // looked up once each
    // Returns null when the id has no row, which ends the walk upwards. The statement is reset on
    // both ways out so that the next bind is accepted.
    auto folderOf = [&](std::int64_t id) -> const Folder* {
        if (const auto it = folders.find(id); it != folders.end()) return &it->second;
        folderRow.bind(1, id);
        if (!folderRow.step()) {
            folderRow.start();
            return nullptr;
        }
        Folder f{folderRow.optInteger("parent_id"), prefixBelow(folderRow.text("path"))};
        folderRow.start();
        return &folders.emplace(id, std::move(f)).first->second;
    };

    for (const auto& path : paths) {
        if (path.empty()) continue;
        find.bind(1, path);
        // Unknown paths are skipped, and so are duplicates and paths under a folder removed
        // earlier in the list, because their rows are already gone.
        if (!find.step()) {
            find.start();
            continue;
        }
        const std::int64_t id = find.integer("id");
        const std::optional<std::int64_t> parent = find.optInteger("parent_id");
        const bool isDir = find.integer("is_dir") != 0;
        // What the folders above lose. A removed folder counts itself as well as its dir_count.
        // The disk size is kept apart in `diskBytes`, as it may be unknown and can differ from one
        // folder above to the next.
        Lowered gone{find.integer("size_bytes"), find.integer("file_count"),
                     find.integer("dir_count") + (isDir ? 1 : 0), 0};
        std::optional<std::int64_t> diskBytes = find.optInteger("disk_bytes");
        find.start();
        // The row still holds its old totals. If /a has 100 bytes and /a/b with 30 went earlier,
        // the folders above /a are already down for 30, so only 70 more are passed up, 100 in all.
        if (const auto it = lowered.find(id); it != lowered.end()) {
            gone.bytes -= it->second.bytes;
            gone.files -= it->second.files;
            gone.dirs -= it->second.dirs;
            if (diskBytes) *diskBytes -= it->second.diskBytes;
            lowered.erase(it);  // its row goes now
        }
        std::vector<KeptLink> kept;
        if (disk) {
            // The order matters: links are read while their node_disk rows exist, and node_disk is
            // cleared before `nodes`, because the subtree is found through the parent links in
            // `nodes`.
            kept = _linksKept(id, path, isDir);
            Stmt& dropDisk = isDir ? *dropDiskTree : *dropDiskOne;
            dropDisk.bind(1, id);
            dropDisk.run();
        }
        auto& drop = isDir ? dropTree : dropOne;
        drop.bind(1, id);
        drop.run();

        // Walks from the parent to the root, adding the loss to each folder's pending sum.
        for (std::optional<std::int64_t> up = parent; up;) {
            const Folder* folder = folderOf(*up);
            if (!folder) break;
            Lowered& l = lowered[*up];
            l.bytes += gone.bytes;
            l.files += gone.files;
            l.dirs += gone.dirs;
            if (diskBytes) {
                // A hard-linked inode with a link left under this folder stays in its total.
                std::int64_t lower = *diskBytes;
                for (const auto& k : kept)
                    if (std::any_of(
                            k.otherPaths.begin(), k.otherPaths.end(), [&](const std::string& p) {
                                return p.compare(0, folder->below.size(), folder->below) == 0;
                            }))
                        lower -= k.bytes;
                // Example: one 40-byte inode is linked as /x/a/1 and /x/b/2. Removing /x/a/1
                // lowers /x/a by 40 but /x by 0, since the other link is still under /x. Removing
                // /x/b/2 afterwards finds no link left and lowers /x by 40. This is why rows are
                // deleted entry by entry, not at the end.
                l.diskBytes += lower;
            }
            up = folder->parent;
        }
    }

    auto& update = _stmt(
        "UPDATE nodes SET size_bytes = size_bytes - ?, file_count = file_count - ?, "
        "dir_count = dir_count - ? WHERE id = ?");
    auto& updateDisk = _stmt("UPDATE node_disk SET disk_bytes = disk_bytes - ? WHERE id = ?");
    // Some ids here may belong to folders that went with a larger folder later in the list; their
    // updates match no row.
    for (const auto& [id, l] : lowered) {
        update.bind(1, l.bytes);
        update.bind(2, l.files);
        update.bind(3, l.dirs);
        update.bind(4, id);
        update.run();
        if (!disk || l.diskBytes == 0) continue;
        updateDisk.bind(1, l.diskBytes);
        updateDisk.bind(2, id);
        updateDisk.run();
    }
}

// Finds the hard-linked inodes inside the entry about to be removed that also have a link outside
// it, with the paths of those links. Must run before the entry's rows are deleted.
std::vector<ScanStore::KeptLink> ScanStore::_linksKept(std::int64_t id, const std::string& path,
                                                       bool isDir) {
    // Each inode is held as device, inode number and disk size. For a folder DISTINCT lists an
    // inode once even when several of its links are inside, matching folder totals that count it
    // once.
    std::vector<std::array<std::int64_t, 3>> inodes;
    auto& links =
        isDir
            ? _stmt(std::string(kSubtree) +
                    " SELECT DISTINCT d.dev, d.ino, d.disk_bytes FROM node_disk d WHERE "
                    "d.ino IS NOT NULL AND d.id IN (SELECT id FROM sub)")
            : _stmt("SELECT dev, ino, disk_bytes FROM node_disk WHERE id = ? AND ino IS NOT NULL");
    links.bind(1, id);
    while (links.step())
        inodes.push_back({links.integer("dev"), links.integer("ino"), links.integer("disk_bytes")});
    links.start();
    std::vector<KeptLink> kept;
    if (inodes.empty()) return kept;
    const std::string below = prefixBelow(path);
    auto& others = _stmt(
        "SELECT n.path FROM node_disk d JOIN nodes n ON n.id = d.id WHERE d.dev = ? AND "
        "d.ino = ?");
    for (const auto& [dev, ino, diskBytes] : inodes) {
        others.bind(1, dev);
        others.bind(2, ino);
        KeptLink k{diskBytes, {}};
        while (others.step()) {
            std::string p = others.text("path");
            // Links that go with the entry are dropped: the entry itself and anything beneath it.
            // Removing /a with links /a/1, /a/2 and /b/3 leaves only /b/3.
            if (p != path && p.compare(0, below.size(), below) != 0)
                k.otherPaths.push_back(std::move(p));
        }
        others.start();
        if (!k.otherPaths.empty()) kept.push_back(std::move(k));
    }
    return kept;
}

// The answer is kept for the life of the store, so a node_disk table created after the first call
// goes unnoticed. _nodesSelect relies on it to join the table only when it exists.
bool ScanStore::hasDiskSizes() {
    if (!_hasDiskSizes) {
        auto& s = _stmt(
            "SELECT COUNT(*) c FROM sqlite_master WHERE type = 'table' AND name = 'node_disk'");
        _hasDiskSizes = s.step() && s.integer("c") > 0;
        s.start();
    }
    return *_hasDiskSizes;
}

// Empty when there is no node_disk table, no such path, or no disk size recorded for it.
std::optional<std::int64_t> ScanStore::diskBytesOf(const std::string& path) {
    if (!hasDiskSizes()) return std::nullopt;
    auto& s = _stmt(
        "SELECT d.disk_bytes FROM nodes n JOIN node_disk d ON d.id = n.id WHERE n.path = ? "
        "LIMIT 1");
    s.bind(1, path);
    std::optional<std::int64_t> r;
    if (s.step()) r = s.integer("disk_bytes");
    s.start();
    return r;
}

// Results stand at the same positions as `paths`, empty where nothing is known.
std::vector<std::optional<std::int64_t>> ScanStore::diskBytesOfEach(
    const std::vector<const std::string*>& paths) {
    std::vector<std::optional<std::int64_t>> out(paths.size());
    if (paths.empty() || !hasDiskSizes()) return out;
    // One read transaction spares taking and releasing the lock for each path and lets every
    // lookup see the same state. Inside a caller's transaction SQLite would reject a second BEGIN,
    // so that one is used and left open.
    const bool own = sqlite3_get_autocommit(_db) != 0;
    if (own && sqlite3_exec(_db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) fail(_db);
    try {
        for (std::size_t i = 0; i < paths.size(); ++i) out[i] = diskBytesOf(*paths[i]);
    } catch (...) {
        // Nothing was written, so COMMIT merely ends the read before the error goes on.
        if (own) sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
        throw;
    }
    if (own && sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) fail(_db);
    return out;
}

// CROSS JOIN stops SQLite from reordering the tables, so node_disk is read first. Rows without an
// inode number are left out.
std::vector<ScanStore::HardLink> ScanStore::hardLinks() {
    std::vector<HardLink> out;
    if (!hasDiskSizes()) return out;
    // From the partial index of linked rows, then sorted: few rows, rather than the whole path
    // index in order.
    auto& s = _stmt(
        "SELECT n.path, n.id, d.dev, d.ino, d.nlink, d.disk_bytes FROM node_disk d CROSS JOIN "
        "nodes n ON n.id = d.id WHERE d.ino IS NOT NULL ORDER BY n.path");
    while (s.step())
        out.push_back({s.text("path"), s.integer("id"), s.integer("dev"), s.integer("ino"),
                       s.integer("nlink"), s.integer("disk_bytes")});
    s.start();
    return out;
}

// A missing key and a NULL value both give an empty result. A database without a meta table
// throws, which _loadUnscanned catches.
std::optional<std::string> ScanStore::metaString(const std::string& key) {
    auto& s = _stmt("SELECT value FROM meta WHERE key = ?");
    s.bind(1, key);
    std::optional<std::string> r;
    if (s.step() && !s.isNull("value")) r = s.text("value");
    s.start();
    return r;
}

std::optional<std::int64_t> ScanStore::metaInt(const std::string& key) {
    const auto text = metaString(key);
    if (!text || text->empty()) return std::nullopt;
    std::int64_t v = 0;
    const char* b = text->data();
    const char* e = b + text->size();
    if (*b == '+') ++b;  // a leading plus is a valid decimal integer too
    const auto [end, ec] = std::from_chars(b, e, v);
    // The whole text has to be one number in range: "12x", a lone "+" or a value beyond 64 bits
    // gives an empty result, not a partial one.
    if (ec != std::errc() || end != e) return std::nullopt;
    return v;
}

std::optional<DiskUsage> ScanStore::diskUsage() {
    const auto total = metaInt("diskTotalBytes");
    const auto used = metaInt("diskUsedBytes");
    const auto free = metaInt("diskFreeBytes");
    // All three figures are needed; if one is missing or not a number, none is reported.
    if (!total || !used || !free) return std::nullopt;
    return DiskUsage{*total, *used, *free};
}

}  // namespace vantorra
