#pragma once

#include "models/fs_node.h"
#include "services/disk_space.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vantorra {

// A failed SQLite call; the message is SQLite's own text.
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read and update access to one finished scan database. Used only on the thread that opened it.
class ScanStore {
public:
    // A positional parameter of `selectNodes`.
    using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

    // Opens an existing database read-write (never creates it). Throws SqliteError.
    static std::unique_ptr<ScanStore> open(const std::string& path);
    ~ScanStore();
    ScanStore(const ScanStore&) = delete;
    ScanStore& operator=(const ScanStore&) = delete;

    std::optional<FsNode> root();
    // Largest first (equal sizes by name), at most 500, then a rollup row for the rest.
    std::vector<FsNode> childrenOf(const FsNode& node);
    std::optional<FsNode> nodeByPath(const std::string& path);
    // Newest file time anywhere in the subtree.
    std::optional<QDateTime> newestUnder(const FsNode& node);
    // Runs a query returning whole `nodes` rows.
    std::vector<FsNode> selectNodes(const std::string& sql, const std::vector<SqlValue>& args = {});
    // A row of `forEachNode` besides its node: the integer of its column named "tag" (0 when
    // the query has none) and `last_modified` as stored.
    struct RowExtras {
        std::int64_t tag = 0;
        std::optional<std::int64_t> lastModifiedMs;
    };
    // Runs a query returning whole `nodes` rows, one at a time, without keeping them. `fn` may
    // run other queries of this store, but not this one. Without `withTimes` the nodes come
    // without `lastModified` (a local-time conversion each); `extras` has the stored value.
    void forEachNode(const std::string& sql, const std::vector<SqlValue>& args,
                     const std::function<void(FsNode&& node, const RowExtras& extras)>& fn,
                     bool withTimes = true);
    // SQLite's plan for a query, its steps' texts joined by "; ".
    std::string queryPlan(const std::string& sql);
    // Runs a plain query; every row as its column values in order (BLOBs read as text).
    std::vector<std::vector<SqlValue>> selectRows(const std::string& sql,
                                                  const std::vector<SqlValue>& args = {});
    // Deletes entries and their subtrees, lowering every ancestor's totals, in one transaction.
    void removePaths(const std::vector<std::string>& paths);
    std::optional<std::string> metaString(const std::string& key);
    std::optional<std::int64_t> metaInt(const std::string& key);
    // Present only when all three disk keys parse.
    std::optional<DiskUsage> diskUsage();
    // Allocated sizes, from the companion table `node_disk`; none for an entry without a figure
    // and for a scan that kept none (older files, imports without "dsize").
    bool hasDiskSizes();
    std::optional<std::int64_t> diskBytesOf(const std::string& path);
    // The same for many paths, in the order given, inside one read transaction (a statement on
    // its own takes and drops the file's locks each time). Given in byte order, neighbouring
    // look-ups share the index's pages.
    std::vector<std::optional<std::int64_t>> diskBytesOfEach(
        const std::vector<const std::string*>& paths);
    // A file row that has other hard links, with its allocated bytes.
    struct HardLink {
        std::string path;
        std::int64_t id = 0, dev = 0, ino = 0, nlink = 0, diskBytes = 0;
    };
    // Every hard-linked file row, by path in byte order.
    std::vector<HardLink> hardLinks();
    // The folders the scan did not enter (another file system, excluded), in walk order; those
    // removed since are left out.
    std::vector<FsNode> unscannedNodes();
    // Reads again which folders were not entered, after another connection changed the index
    // (a refresh).
    void reloadUnscanned();
    void dispose();
    // For a connection that only reads, in bulk (detection): memory-mapped reads, a larger
    // page cache, and writes refused. Changes no stored data.
    void tuneForBulkReads();

    static constexpr int kChildLimit = 500;

private:
    class Stmt;
    explicit ScanStore(sqlite3* db);
    Stmt& _stmt(const std::string& sql);
    void _removeEach(const std::vector<std::string>& paths);
    // The hard-linked inodes of an entry (and, for a folder, of everything under it) that still
    // have links elsewhere in the index: their blocks stay on disk.
    struct KeptLink {
        std::int64_t bytes = 0;
        std::vector<std::string> otherPaths;  // links outside the entry
    };
    std::vector<KeptLink> _linksKept(std::int64_t id, const std::string& path, bool isDir);
    FsNode _fromRow(Stmt& row, bool withTime = true) const;
    // "SELECT" of the `nodes` columns as `n`, with their allocated bytes when the scan kept
    // them; a WHERE clause follows.
    std::string _nodesSelect();
    void _loadUnscanned();

    sqlite3* _db = nullptr;
    std::unordered_map<std::string, std::unique_ptr<Stmt>> _stmts;
    std::unordered_map<std::int64_t, Unscanned> _unscanned;  // by row id
    std::optional<bool> _hasDiskSizes;
};

}  // namespace vantorra
