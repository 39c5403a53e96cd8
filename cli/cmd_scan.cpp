#include "cli_command.h"
#include "cli_common.h"
#include "services/scan/scan_store.h"
#include "services/scanner/scanner.h"
#include "util/wait_for_task.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <QElapsedTimer>
#include <QObject>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>

namespace vantorra::cli {
namespace {

int runScan(const std::vector<std::string>& args) {
    std::optional<std::string> root;
    std::optional<std::string> db;
    ScanOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db") {
            if (i + 1 >= args.size() || db) return usageError("--db needs one PATH");
            db = args[++i];
        } else if (args[i] == "--cross-file-systems") {
            options.crossFileSystems = true;
        } else if (args[i] == "--exclude") {
            if (i + 1 >= args.size() || args[i + 1].empty())
                return usageError("--exclude needs a PATH");
            options.excluded.push_back(args[++i]);
        } else if (args[i].rfind("--", 0) == 0 || root) {
            return usageError("unexpected argument: " + args[i]);
        } else {
            root = args[i];
        }
    }
    if (!root || root->empty()) return usageError("scan needs a ROOT folder");
    if (leftOutNotUtf8("scan", {&root, &db})) return kExitFailure;

    try {
        const std::string dbPath = db ? *db : newScanDbPath();
        QElapsedTimer timer;
        timer.start();
        auto handle = DiskScanner::start(*root, dbPath, options);
        const bool tty = ::isatty(STDERR_FILENO) == 1;
        bool printed = false;
        QObject::connect(handle.get(), &ScanHandle::progress, [&](const ScanProgress& p) {
            if (!tty) return;
            const double secs = std::max(0.001, timer.elapsed() / 1000.0);
            std::fprintf(stderr, "\r%lld files, %lld folders, %.1f MB, %.0f files/s   ",
                         static_cast<long long>(p.files), static_cast<long long>(p.dirs),
                         p.bytes / 1e6, p.files / secs);
            std::fflush(stderr);
            printed = true;
        });
        ScanResult result;
        try {
            result = waitForTask(handle->result());
        } catch (const std::exception& e) {
            if (printed) std::fputc('\n', stderr);
            std::cerr << e.what() << "\n";
            return kExitFailure;
        }
        const double seconds = timer.elapsed() / 1000.0;
        if (printed) std::fputc('\n', stderr);

        auto store = ScanStore::open(result.dbPath);
        nlohmann::ordered_json out;
        out["dbPath"] = result.dbPath;
        out["root"] = result.root;
        out["files"] = store->metaInt("fileCount").value_or(0);
        out["dirs"] = store->metaInt("dirCount").value_or(0);
        out["bytes"] = store->metaInt("apparentBytes").value_or(0);
        out["skipped"] = store->metaInt("skipped").value_or(0);
        // Folders not entered, by path; one that JSON cannot carry is said on stderr instead.
        out["otherFileSystems"] = nlohmann::ordered_json::array();
        out["excluded"] = nlohmann::ordered_json::array();
        for (const auto& n : store->unscannedNodes()) {
            if (leftOutNotUtf8("scan", n.path)) continue;
            out[n.unscanned == Unscanned::otherFileSystem ? "otherFileSystems" : "excluded"]
                .push_back(n.path);
        }
        out["seconds"] = seconds;
        store->dispose();
        try {
            std::cout << out.dump() << std::endl;
        } catch (const nlohmann::json::type_error&) {
            // JSON holds only UTF-8; a mangled path would name another file.
            std::cerr << "The scan finished (" << result.dbPath
                      << "), but its root is not valid UTF-8 and cannot be printed as JSON\n";
            return kExitFailure;
        }
        return kExitOk;
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
}

Registrar reg("scan", "scan ROOT [--db PATH] [--cross-file-systems] [--exclude PATH]...", runScan);

}  // namespace
}  // namespace vantorra::cli
