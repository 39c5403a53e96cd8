/*
 * Rescans one path of an existing scan database and prints the new totals and row counts as one
 * line of JSON. takeScanOption handles the scan options, then the path and the exclusions are made
 * absolute to match the index, and refreshPath does the work. Its status decides between an error
 * message and the JSON.
 */
#include "cli_command.h"
#include "cli_common.h"
#include "services/scanner/scan_refresh.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <QElapsedTimer>
#include <climits>
#include <exception>
#include <iostream>
#include <optional>
#include <vector>

namespace vantorra::cli {
namespace {

// The index holds absolute paths when the scan was given one; a relative PATH is taken from
// the working folder, as `scan` takes its ROOT.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> buf(PATH_MAX);
    // If the working folder cannot be read, the path is passed on unchanged.
    if (!::getcwd(buf.data(), buf.size())) return path;
    std::string cwd(buf.data());
    // The parts are joined without tidying: in /home/u, "src" gives /home/u/src and "." gives
    // /home/u, but "../x" gives /home/u/../x.
    return path == "." ? cwd : cwd + "/" + path;
}

}  // namespace

int runRefresh(const Args& args) {
    std::optional<std::string> path;
    std::optional<std::string> db;
    ScanOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        // An empty result means the argument is not a scan option, 0 means it was taken, and any
        // other value is the exit code to return.
        if (const auto taken = takeScanOption(args, i, db, options)) {
            if (*taken != 0) return *taken;
        } else if (args[i].rfind("--", 0) == 0 || path) {
            return usageError("unexpected argument: " + args[i]);
        } else {
            path = args[i];
        }
    }
    for (std::string& excluded : options.excluded) excluded = absolute(excluded);
    // This has to come before absolute(), which would turn an empty path into the working folder
    // plus a slash.
    if (!path || path->empty()) return usageError("refresh needs a PATH");
    if (!db || db->empty()) return usageError("refresh needs --db DB");
    if (leftOutNotUtf8("refresh", {&path, &db})) return kExitFailure;
    try {
        QElapsedTimer timer;
        timer.start();
        const RefreshOutcome r = refreshPath(*db, absolute(*path), options);
        if (r.status == RefreshOutcome::Status::refused) {
            std::cerr << "vantorra-cli refresh: " << r.message << ": " << r.path << "\n";
            return kExitFailure;
        }
        nlohmann::ordered_json out;
        out["dbPath"] = *db;
        out["path"] = r.path;
        // Removal counts as success too. Refusals have already returned, so any other status
        // prints as refreshed.
        out["status"] = r.status == RefreshOutcome::Status::removed ? "removed" : "refreshed";
        out["files"] = r.fileCount;
        out["dirs"] = r.dirCount;
        out["bytes"] = r.sizeBytes;
        out["skipped"] = r.skipped;
        out["rowsRemoved"] = r.rowsRemoved;
        out["rowsWritten"] = r.rowsWritten;
        out["seconds"] = timer.elapsed() / 1000.0;
        std::cout << out.dump() << std::endl;
        return kExitOk;
    } catch (const std::exception& e) {
        std::cerr << "vantorra-cli refresh: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace vantorra::cli
