/*
 * Scans a folder into a database and prints a summary of the result. DiskScanner::start returns a
 * handle whose progress signal drives a live counter on standard error, while waitForTask holds
 * this function until the result is there. The counter is shown only on a terminal, so redirected
 * output stays free of it.
 */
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
namespace {}  // namespace

int runScan(const Args& args) {
    std::optional<std::string> root;
    std::optional<std::string> db;
    ScanOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        if (const auto taken = takeScanOption(args, i, db, options)) {
            if (*taken != 0) return *taken;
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
        // Remembers that a counter line was left without a newline, so that one is written before
        // the error message or the summary.
        bool printed = false;
        QObject::connect(handle.get(), &ScanHandle::progress, [&](const ScanProgress& p) {
            if (!tty) return;
            // The floor of one millisecond prevents a division by zero at the start: 50 files at 0
            // ms show as 50000 files/s.
            const double secs = std::max(0.001, timer.elapsed() / 1000.0);
            // The carriage return rewrites the same line, and the trailing spaces cover the end of
            // a slightly longer earlier one.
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
        return printScanSummary("scan", result.dbPath, result.root, seconds, true);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace vantorra::cli
