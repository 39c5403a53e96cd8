// Times the refresh of one folder inside a large scan index: picks the folder whose subtree
// holds the number of entries closest to ENTRIES and refreshes it ROUNDS times (its rows
// deleted and written again each time, from a walk of the folder on disk), then checks that
// its totals and the root's are what they were. Work on a copy of the index: it is changed.
//
//   refresh_bench DB_COPY [ENTRIES] [ROUNDS]
#include "services/scanner/scan_refresh.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The zeros and the empty path are also what query returns when it has no row to give.
struct Totals {
    std::string path;
    long long size = 0, files = 0, dirs = 0;
};

// Runs a statement and returns its first row. The columns are read by position, so each statement
// passed in must select path, size, file count and folder count in that order. If arg is given, it
// is bound to the first placeholder. A statement that fails to prepare gives the same default
// Totals as one without rows.
Totals query(sqlite3* db, const std::string& sql, const std::string* arg = nullptr) {
    sqlite3_stmt* s = nullptr;
    Totals t;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) return t;
    if (arg) sqlite3_bind_text(s, 1, arg->data(), static_cast<int>(arg->size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s) == SQLITE_ROW) {
        t.path = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        t.size = sqlite3_column_int64(s, 1);
        t.files = sqlite3_column_int64(s, 2);
        t.dirs = sqlite3_column_int64(s, 3);
    }
    // A statement stopped on a row keeps its read transaction open. Finalizing it here ends that,
    // so this connection holds no old snapshot while the refresh writes and sees the new rows
    // afterwards.
    sqlite3_finalize(s);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: refresh_bench DB_COPY [ENTRIES] [ROUNDS]\n");
        return 2;
    }
    const std::string dbPath = argv[1];
    const long entries = argc > 2 ? std::atol(argv[2]) : 1000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;

    sqlite3* db = nullptr;
    // This connection only reads the totals before and after. The refresh is given the path of the
    // index, not this handle.
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", dbPath.c_str());
        return 1;
    }
    // Sorts folders by how far their count of files and folders beneath is from the target. With
    // 1000 wanted, a folder with 700 files and 290 folders (distance 10) comes before one with
    // 1020 entries (distance 20). Between equal distances the order is left open.
    const std::string pick =
        "SELECT path, size_bytes, file_count, dir_count FROM nodes WHERE is_dir = 1 "
        "ORDER BY abs(file_count + dir_count - " +
        std::to_string(entries) + ") LIMIT 1";
    const Totals folder = query(db, pick);
    // The root is the row without a parent. Its totals are read now, before the first refresh, to
    // be compared at the end.
    const std::string rootSql =
        "SELECT path, size_bytes, file_count, dir_count FROM nodes WHERE parent_id IS NULL";
    const Totals root = query(db, rootSql);
    long long rows = 0;
    {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM nodes", -1, &s, nullptr);
        if (sqlite3_step(s) == SQLITE_ROW) rows = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    std::printf("index: %lld rows; folder: %s (%lld files, %lld folders beneath)\n", rows,
                folder.path.c_str(), folder.files, folder.dirs);

    std::vector<double> ms;
    long long written = 0;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const vantorra::RefreshOutcome r = vantorra::refreshPath(dbPath, folder.path);
        const auto end = std::chrono::steady_clock::now();
        // One refused round ends the run with exit code 1 and no timings, since a median over
        // partly refused rounds would say little.
        if (r.status != vantorra::RefreshOutcome::Status::refreshed) {
            std::fprintf(stderr, "refresh refused: %s\n", r.message.c_str());
            return 1;
        }
        // Overwritten each round, so the summary shows the row count of the last refresh, not a
        // sum.
        written = r.rowsWritten;
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // Sorting puts the extremes at the ends and the median in the middle. With 20 rounds, index 10
    // is the upper of the two middle values; they are not averaged.
    std::sort(ms.begin(), ms.end());
    std::printf("refresh of %lld rows, %d rounds: min %.1f ms, median %.1f ms, max %.1f ms\n",
                written, rounds, ms.front(), ms[ms.size() / 2], ms.back());

    // Looks the folder up by its path instead of running the pick again, which could settle on
    // another folder of equal distance.
    const Totals after =
        query(db, "SELECT path, size_bytes, file_count, dir_count FROM nodes WHERE path = ?",
              &folder.path);
    const Totals rootAfter = query(db, rootSql);
    sqlite3_close(db);
    // Comparing the root as well shows whether the totals above the folder still hold after its
    // rows were replaced. The check expects the folder on disk to match the index: files added or
    // removed since the scan also lead to NO and exit code 1.
    const bool same = after.size == folder.size && after.files == folder.files &&
                      after.dirs == folder.dirs && rootAfter.size == root.size &&
                      rootAfter.files == root.files && rootAfter.dirs == root.dirs;
    std::printf("totals of the folder and the root unchanged: %s\n", same ? "yes" : "NO");
    return same ? 0 : 1;
}
