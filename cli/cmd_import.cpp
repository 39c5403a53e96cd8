/*
 * Loads an ncdu JSON export into a scan database and prints a scan summary for it. The database
 * goes to the --db path or, without one, to a path from newScanDbPath. The import has its own try
 * block, so its errors name the input file, while other failures reach the outer one.
 */
#include "cli_command.h"
#include "cli_common.h"
#include "services/scan/ncdu_import.h"
#include "services/scan/scan_store.h"
#include "services/scanner/scanner.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>

namespace vantorra::cli {
namespace {}  // namespace

int runImport(const Args& args) {
    std::optional<std::string> file;
    std::optional<std::string> db;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--db") {
            if (i + 1 >= args.size() || db) return usageError("--db needs one PATH");
            db = args[++i];
        } else if ((args[i].rfind("--", 0) == 0 && args[i] != "-") || file) {
            return usageError("unexpected argument: " + args[i]);
        } else {
            file = args[i];
        }
    }
    if (!file || file->empty()) return usageError("import needs a FILE (or - for standard input)");
    if (leftOutNotUtf8("import", {&db})) return kExitFailure;

    std::string dbPath;
    try {
        dbPath = db ? *db : newScanDbPath();
        // The source is recorded whole, so the window can say where the scan came from.
        std::string source = *file;
        // "-" must stay as it is, since making it absolute would turn standard input into a file
        // name. In /home/u, "a/../x.json" becomes /home/u/x.json; if the working folder cannot be
        // found, the text is kept as given.
        if (source != "-") {
            std::error_code ec;
            const auto abs = std::filesystem::absolute(source, ec);
            if (!ec) source = abs.lexically_normal().string();
        }
        QElapsedTimer timer;
        timer.start();
        NcduImportResult result;
        try {
            result = importNcdu(source, dbPath);
        } catch (const std::exception& e) {
            // Only a path made up here is removed; one the user named with --db is not deleted.
            if (!db) deleteDbQuietly(dbPath);  // the name claimed for it
            std::cerr << "vantorra-cli import: " << *file << ": " << e.what() << "\n";
            return kExitFailure;
        }
        const double seconds = static_cast<double>(timer.elapsed()) / 1000.0;

        return printScanSummary("import", dbPath, result.root, seconds, false);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace vantorra::cli
