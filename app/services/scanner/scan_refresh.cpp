/*
 * Brings one entry of a finished scan database back in line with the disk without scanning the
 * whole tree again. The entry's rows are deleted with everything below them, whatever now stands
 * at the path is recorded anew, and the difference between old and new totals is added to each
 * ancestor up to the root. Both entry points first turn away imported indexes and those without a
 * root row. Each path then gets a write transaction of its own, so it is either fully updated or
 * left as it was.
 */
#include "services/scanner/scan_refresh.h"

#include "services/scanner/scan_walk.h"
#include "services/scanner/scanner.h"
#include "util/sqlite_prepare.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace vantorra {
namespace {

// Prefix for a statement that reads `sub`: the id bound to ?1 and the ids of the rows below it.
// UNION ALL drops no duplicates, so the recursion relies on parent_id forming a tree.
constexpr const char* kSubtree =
    "WITH RECURSIVE sub(id) AS (  SELECT id FROM nodes WHERE id = ?1   UNION ALL   SELECT n.id "
    "FROM nodes n JOIN sub ON n.parent_id = sub.id)";

class Db {
public:
    explicit Db(const std::string& path) {
        prepareSqlite();
        if (sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails. The destructor does not
            // run after a throwing constructor, so the handle is closed here, once its message has
            // been copied.
            const std::string msg = _db ? sqlite3_errmsg(_db) : "out of memory";
            sqlite3_close_v2(_db);
            throw std::runtime_error("Could not open scan database: " + msg);
        }
        sqlite3_busy_timeout(_db, 5000);
        // The index is rebuilt by a scan whenever it is lost; a refresh need not wait for the
        // disk, as the scan does not (a power cut may lose the last refresh, never corrupt).
        sqlite3_exec(_db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    ~Db() { sqlite3_close_v2(_db); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    sqlite3* get() const { return _db; }
    void exec(const char* sql) const {
        if (sqlite3_exec(_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(_db));
    }

private:
    sqlite3* _db = nullptr;
};

// Owns one prepared statement. Parameters count from 1 and columns from 0; a statement that has
// been stepped must be reset before it is bound again.
class Query {
public:
    Query(const Db& db, const std::string& sql) : _db(db.get()) {
        if (sqlite3_prepare_v2(_db, sql.c_str(), static_cast<int>(sql.size()), &_s, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(_db));
    }
    ~Query() { sqlite3_finalize(_s); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    Query& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(_s, i, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary such as the result of
    // std::to_string may be passed.
    Query& bind(int i, std::string_view v) {
        sqlite3_bind_text(_s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool step() {
        const int rc = sqlite3_step(_s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(_db));
        return false;
    }
    void run() {
        while (step()) {
        }
        reset();
    }
    void reset() {
        sqlite3_reset(_s);
        sqlite3_clear_bindings(_s);
    }
    bool isNull(int c) const { return sqlite3_column_type(_s, c) == SQLITE_NULL; }
    std::int64_t integer(int c) const { return sqlite3_column_int64(_s, c); }
    // The text is fetched before the byte count, so the count is that of its UTF-8 form. NULL
    // comes back as an empty string; isNull tells the two apart.
    std::string text(int c) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s, c));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(_s, c))) : "";
    }

private:
    sqlite3* _db;
    sqlite3_stmt* _s = nullptr;
};

// One `nodes` row. For a folder the totals cover everything below it, and `dirs` leaves out the
// folder itself.
struct Row {
    std::int64_t id = 0;
    std::int64_t parentId = 0;  // 0: none
    std::string name;
    std::string path;
    bool isDir = false;
    std::int64_t size = 0, files = 0, dirs = 0;
};

// `where` becomes part of the SQL, so it must be fixed text; values go through `arg`. An empty
// `arg` is left unbound, which suits a clause without a placeholder; with one, the parameter stays
// NULL and an equality matches no row.
std::optional<Row> rowWhere(const Db& db, const char* where, const std::string& arg) {
    Query q(db, std::string("SELECT id, parent_id, name, path, is_dir, size_bytes, file_count, "
                            "dir_count FROM nodes WHERE ") +
                    where + " LIMIT 1");
    if (!arg.empty()) q.bind(1, arg);
    if (!q.step()) return std::nullopt;
    return Row{q.integer(0),      q.isNull(1) ? 0 : q.integer(1),
               q.text(2),         q.text(3),
               q.integer(4) == 1, q.integer(5),
               q.integer(6),      q.integer(7)};
}

std::optional<std::string> meta(const Db& db, const char* key) {
    Query q(db, "SELECT value FROM meta WHERE key = ?");
    q.bind(1, std::string_view(key));
    if (!q.step() || q.isNull(0)) return std::nullopt;
    return q.text(0);
}

// Ids 4 and 17 are stored as "4,17". An empty list removes the key, since its absence is what
// stands for none.
void setMetaIds(const Db& db, const char* key, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) {
        Query(db, "DELETE FROM meta WHERE key = ?").bind(1, std::string_view(key)).run();
        return;
    }
    std::string value;
    for (const std::int64_t id : ids) {
        if (!value.empty()) value += ',';
        value += std::to_string(id);
    }
    Query(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)")
        .bind(1, std::string_view(key))
        .bind(2, value)
        .run();
}

// Pieces that are not wholly a number are passed over: "4,x,17" gives 4 and 17, and "12a" gives
// nothing because parsing stops before the comma.
std::vector<std::int64_t> metaIds(const Db& db, const char* key) {
    std::vector<std::int64_t> ids;
    const auto text = meta(db, key);
    if (!text) return ids;
    std::size_t i = 0;
    while (i < text->size()) {
        std::size_t j = text->find(',', i);
        if (j == std::string::npos) j = text->size();
        std::int64_t id = 0;
        const auto [end, ec] = std::from_chars(text->data() + i, text->data() + j, id);
        if (ec == std::errc() && end == text->data() + j) ids.push_back(id);
        i = j + 1;
    }
    return ids;
}

// Without trailing "/" characters; "/" stays "/".
std::string trimmed(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// Compares text only, so both paths must already be trimmed. The separator check keeps "/ab" from
// counting as under "/a"; the root "/" ends in its own separator and needs a case of its own.
bool isUnder(const std::string& path, const std::string& root) {
    if (path == root) return true;
    if (root == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
           path[root.size()] == '/';
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives "". "/" is its own parent,
// so a loop that climbs needs another stop.
std::string parentOf(const std::string& p) {
    const std::size_t cut = p.rfind('/');
    if (cut == std::string::npos) return "";
    return cut == 0 ? std::string("/") : p.substr(0, cut);
}

// The fraction is cut to whole milliseconds: 5 s and 678,900,000 ns give 5678.
std::int64_t millisOf(const struct timespec& ts) {
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The index's scanned folder: its row and its path without trailing "/".
struct Scope {
    Row root;
    std::string path;
};

// The root is the row without a parent, the lowest id if there are several. Its stored path may
// end in "/", so the trimmed copy is kept beside it for comparisons.
std::optional<Scope> scopeOf(const Db& db) {
    auto root = rowWhere(db, "parent_id IS NULL ORDER BY id", "");
    if (!root) return std::nullopt;
    Scope s{*root, trimmed(root->path)};
    return s;
}

bool isImported(const Db& db) {
    return meta(db, "importedFrom").has_value() || meta(db, "imported").has_value();
}

RefreshOutcome refused(std::string path, std::string message) {
    RefreshOutcome out;
    out.status = RefreshOutcome::Status::refused;
    out.path = std::move(path);
    out.message = std::move(message);
    return out;
}

// One refresh inside its own transaction on `db`.
RefreshOutcome refreshIn(const Db& db, const Scope& scope, const std::string& asked,
                         const ScanOptions& options) {
    const std::string p = trimmed(asked);
    if (!isUnder(p, scope.path)) return refused(p, kRefreshOutside);
    const bool isRoot = p == scope.path;

    std::vector<std::int64_t> otherFs = metaIds(db, kMetaOtherFileSystemIds);
    std::vector<std::int64_t> excluded = metaIds(db, kMetaExcludedIds);
    auto unscanned = [&](std::int64_t id) {
        return std::find(otherFs.begin(), otherFs.end(), id) != otherFs.end() ||
               std::find(excluded.begin(), excluded.end(), id) != excluded.end();
    };

    // The root comes from `scope`, because a look-up by the trimmed path would miss a stored path
    // that ends in "/". The parent look-up below does the same.
    std::optional<Row> node = isRoot ? std::optional<Row>(scope.root) : rowWhere(db, "path = ?", p);
    std::optional<Row> parent;
    if (node) {
        if (unscanned(node->id)) return refused(node->path, kRefreshUnscanned);
    } else {
        const std::string up = parentOf(p);
        parent = up == scope.path ? std::optional<Row>(scope.root) : rowWhere(db, "path = ?", up);
        // A new entry needs an indexed folder directly above it to hang from, so only one missing
        // level can be added at a time; refreshRestored climbs to that level first.
        if (!parent || !parent->isDir) return refused(p, kRefreshNotIndexed);
        if (unscanned(parent->id)) return refused(p, kRefreshUnscanned);
    }

    // What is there now, links not followed; kinds a scan does not record count as nothing.
    struct stat st {};
    const bool present = ::lstat(p.c_str(), &st) == 0 &&
                         (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode));
    // A root that is gone or no longer a folder is refused; going on would delete every row of the
    // index.
    if (isRoot && !(present && S_ISDIR(st.st_mode)))
        return refused(scope.root.path, "Root does not exist: " + scope.root.path);
    if (!node && !present) return refused(p, kRefreshNotIndexed);

    RefreshOutcome out;
    out.path = node ? node->path : p;
    const std::int64_t parentId = node ? node->parentId : parent->id;

    Query maxId(db, "SELECT MAX(id) FROM nodes");
    maxId.step();
    // Must be read before the deletion, because an existing entry keeps its id. If entry 50 held
    // the highest id, reading afterwards could give 50 again and collide with it.
    std::int64_t nextId = maxId.integer(0) + 1;

    // Allocated sizes, where the index keeps them, move with the rows.
    const bool withDisk =
        sqlite3_table_column_metadata(db.get(), nullptr, "node_disk", "disk_bytes", nullptr,
                                      nullptr, nullptr, nullptr, nullptr) == SQLITE_OK;
    auto diskOfRow = [&](std::int64_t id) -> std::int64_t {
        if (!withDisk) return 0;
        Query q(db, "SELECT disk_bytes FROM node_disk WHERE id = ?");
        q.bind(1, id);
        return q.step() && !q.isNull(0) ? q.integer(0) : 0;
    };
    std::int64_t oldSize = 0, oldFiles = 0, oldDirs = 0, oldDisk = 0;
    bool touchesParentFiles = false;  // a file came or went directly in the parent
    std::unordered_set<std::int64_t> removedIds;
    std::vector<std::string> keptOut = options.excluded;
    if (node) {
        oldSize = node->size;
        oldFiles = node->files;
        // Ancestors count the folder as well: one with 3 folders below it accounts for 4 in its
        // parent's total.
        oldDirs = node->dirs + (node->isDir ? 1 : 0);
        oldDisk = diskOfRow(node->id);
        touchesParentFiles = !node->isDir;
        // Collected while the rows still exist, as are the excluded paths below; after the
        // deletion neither could be found.
        Query ids(db, std::string(kSubtree) + " SELECT id FROM sub");
        ids.bind(1, node->id);
        while (ids.step()) removedIds.insert(ids.integer(0));
        // Folders the scan left out stay left out.
        for (const std::int64_t id : excluded) {
            if (id == node->id || removedIds.count(id) == 0) continue;
            if (auto row = rowWhere(db, "id = ?", std::to_string(id))) keptOut.push_back(row->path);
        }
        if (withDisk) {
            // Goes before the deletion from `nodes`, because the subtree is found through that
            // table.
            Query(db,
                  std::string(kSubtree) + " DELETE FROM node_disk WHERE id IN (SELECT id FROM sub)")
                .bind(1, node->id)
                .run();
        }
        Query del(db,
                  std::string(kSubtree) + " DELETE FROM nodes WHERE id IN (SELECT id FROM sub)");
        del.bind(1, node->id).run();
        // sqlite3_changes reports on the latest completed write only, so it is read right after
        // the deletion. The entry's own row is included.
        out.rowsRemoved = sqlite3_changes(db.get());
        // Removed ids must not stay listed. Folders left out again by the walk are added back with
        // the ids it reports.
        auto drop = [&](std::vector<std::int64_t>& list) {
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [&](std::int64_t id) { return removedIds.count(id) > 0; }),
                       list.end());
        };
        drop(otherFs);
        drop(excluded);
    }

    std::int64_t newSize = 0, newFiles = 0, newDirs = 0, newDisk = 0;
    if (present) {
        const std::int64_t id = node ? node->id : nextId++;
        const std::string name = node ? node->name : p.substr(p.rfind('/') + 1);
        const std::unique_ptr<ScanDbWriter> writer = ScanDbWriter::attach(db.get());
        if (S_ISDIR(st.st_mode)) {
            // A folder new to the index is met as the scan would meet it below its parent.
            struct stat up {};
            const bool otherDevice = !node && !options.crossFileSystems &&
                                     ::stat(parentOf(p).c_str(), &up) == 0 &&
                                     up.st_dev != st.st_dev;
            const bool excludedHere =
                !node && std::any_of(options.excluded.begin(), options.excluded.end(),
                                     [&](const std::string& e) { return trimmed(e) == p; });
            // Such a folder gets an empty row and goes into one list only, the one for other file
            // systems when both reasons apply.
            if (otherDevice || excludedHere) {
                writer->insertNode(id, parentId, name, p, true, false, 0, 0, 0, std::nullopt,
                                   NodeDisk{});
                (otherDevice ? otherFs : excluded).push_back(id);
                out.rowsWritten = 1;
            } else {
                // Stays false, so the walk is not cancelled partway.
                const std::atomic<bool> stop{false};
                detail::WalkOptions walk;
                walk.walkers = std::min(detail::defaultWalkers(), 4);
                walk.scan.crossFileSystems = options.crossFileSystems;
                walk.scan.excluded = keptOut;
                walk.placement = detail::WalkPlacement{id, parentId, name, nextId};
                const detail::WalkTotals t =
                    detail::walkTree(node ? node->path : p, *writer, stop, {}, walk);
                newSize = t.bytes;
                newFiles = t.files;
                newDirs = t.dirs;
                out.skipped = t.skipped;
                otherFs.insert(otherFs.end(), t.otherFileSystemIds.begin(),
                               t.otherFileSystemIds.end());
                excluded.insert(excluded.end(), t.excludedIds.begin(), t.excludedIds.end());
                // Counts the entry and the rows numbered after it. With 99 as the highest old id,
                // refreshing entry 50 starts new ids at 100; rows 50 and 100 to 104 make 6.
                Query count(db, "SELECT COUNT(*) FROM nodes WHERE id = ?1 OR id >= ?2");
                count.bind(1, id).bind(2, nextId);
                count.step();
                out.rowsWritten = count.integer(0);
            }
            // Taken before the increment, so the outcome reports only the folders below this one.
            out.dirCount = newDirs;
            newDirs += 1;  // the folder itself, for its ancestors
        } else if (S_ISREG(st.st_mode)) {
            writer->insertNode(id, parentId, name, p, false, false, st.st_size, 1, 0,
                               millisOf(st.st_mtim), detail::diskOf(st));
            newSize = st.st_size;
            newFiles = 1;
            // Needed as well when a file takes the place of a folder, as the old row did not set
            // it.
            touchesParentFiles = true;
            out.rowsWritten = 1;
        } else {
            writer->insertNode(id, parentId, name, p, false, true, 0, 0, 0, std::nullopt,
                               detail::diskOf(st));
            out.rowsWritten = 1;
        }
        newDisk = diskOfRow(id);
        out.status = RefreshOutcome::Status::refreshed;
        out.sizeBytes = newSize;
        out.fileCount = newFiles;
    } else {
        // The new figures stay 0, so the ancestors lose exactly what the entry held.
        out.status = RefreshOutcome::Status::removed;
    }

    // Every ancestor moves by the difference.
    Query up(db,
             "UPDATE nodes SET size_bytes = size_bytes + ?1, file_count = file_count + ?2, "
             "dir_count = dir_count + ?3 WHERE id = ?4");
    Query next(db, "SELECT parent_id FROM nodes WHERE id = ?");
    // Allocated totals move by the folder's own difference; hard links it shares with the rest
    // of the tree are settled again by the next full scan.
    std::optional<Query> upDisk;
    if (withDisk && newDisk != oldDisk)
        upDisk.emplace(db, "UPDATE node_disk SET disk_bytes = disk_bytes + ?1 WHERE id = ?2");
    // A file growing from 100 to 250 bytes adds 150 to each ancestor and leaves the counts alone.
    // The climb ends after the root, whose parent is NULL; for the root itself parentId is 0 and
    // nothing runs.
    for (std::int64_t a = parentId; a != 0;) {
        up.bind(1, newSize - oldSize).bind(2, newFiles - oldFiles).bind(3, newDirs - oldDirs);
        up.bind(4, a).run();
        if (upDisk) upDisk->bind(1, newDisk - oldDisk).bind(2, a).run();
        next.bind(1, a);
        a = next.step() && !next.isNull(0) ? next.integer(0) : 0;
        // SQLite refuses to bind a statement that is still in the middle of its rows, so the next
        // round depends on this reset.
        next.reset();
    }
    if (touchesParentFiles && parentId != 0) {
        // Runs once the new row is in place. Only files directly in the parent count; when none is
        // left, MAX yields NULL and the time is cleared.
        Query newest(db,
                     "UPDATE nodes SET last_modified = (SELECT MAX(last_modified) FROM nodes "
                     "WHERE parent_id = ?1 AND is_dir = 0 AND is_symlink = 0) WHERE id = ?1");
        newest.bind(1, parentId).run();
    }
    setMetaIds(db, kMetaOtherFileSystemIds, otherFs);
    setMetaIds(db, kMetaExcludedIds, excluded);
    // A missing count reads as 0, so the first refresh stores "1". Refused paths return earlier
    // and are not counted.
    const std::int64_t refreshes =
        std::strtoll(meta(db, kMetaRefreshCount).value_or("0").c_str(), nullptr, 10);
    Query(db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?, ?)")
        .bind(1, std::string_view(kMetaRefreshCount))
        .bind(2, std::to_string(refreshes + 1))
        .run();
    return out;
}

RefreshOutcome refreshInTransaction(const Db& db, const Scope& scope, const std::string& path,
                                    const ScanOptions& options) {
    // IMMEDIATE takes the write lock at the start, so no other connection can change the rows
    // between reading the old totals and applying the difference.
    db.exec("BEGIN IMMEDIATE");
    try {
        RefreshOutcome out = refreshIn(db, scope, path, options);
        db.exec(out.status == RefreshOutcome::Status::refused ? "ROLLBACK" : "COMMIT");
        return out;
    } catch (...) {
        // The result is ignored on purpose: a failing rollback must not replace the exception
        // being rethrown.
        sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

// Refusals come back as an outcome with a message, while database failures are thrown as
// exceptions.
RefreshOutcome refreshPath(const std::string& dbPath, const std::string& path,
                           const ScanOptions& options) {
    const Db db(dbPath);
    if (isImported(db)) return refused(path, kRefreshImported);
    const auto scope = scopeOf(db);
    if (!scope) return refused(path, kRefreshNotIndexed);
    return refreshInTransaction(db, *scope, path, options);
}

// Paths outside the scanned folder, and the folder itself, are skipped without an outcome, so the
// result can be shorter than `paths` and does not match it by index.
std::vector<RefreshOutcome> refreshRestored(const std::string& dbPath,
                                            const std::vector<std::string>& paths,
                                            const ScanOptions& options) {
    std::vector<RefreshOutcome> outcomes;
    const Db db(dbPath);
    if (isImported(db)) return outcomes;
    const auto scope = scopeOf(db);
    if (!scope) return outcomes;
    std::unordered_set<std::string> done;
    for (const auto& asked : paths) {
        std::string target = trimmed(asked);
        // Skipping the root also matters for `scope`, which is read once: its totals go stale
        // after the first refresh, but from here only its id, path and kind are used.
        if (target == scope->path || !isUnder(target, scope->path)) continue;
        // The topmost folder on the way that the index no longer holds, or the path itself.
        for (std::string up = parentOf(target); up != scope->path && !rowWhere(db, "path = ?", up);
             up = parentOf(up))
            target = up;
        // Catches a path given twice, and a missing folder that was refused before and is reached
        // again from another path.
        if (!done.insert(target).second) continue;
        // Refreshes already committed stay in place if a later one throws.
        outcomes.push_back(refreshInTransaction(db, *scope, target, options));
    }
    return outcomes;
}

}  // namespace vantorra
