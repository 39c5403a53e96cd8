/*
 * Reads the arguments of the export command, hands the scan database to exportNcdu and, when the
 * export goes to a file, prints a one-line JSON summary with the entry count and the time taken.
 */
#include "cli_command.h"
#include "services/scan/ncdu_export.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <exception>
#include <iostream>
#include <optional>

namespace vantorra::cli {
namespace {}  // namespace

int runExport(const Args& args) {
    std::optional<std::string> db;
    std::optional<std::string> out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o") {
            if (i + 1 >= args.size() || out) return usageError("-o needs one FILE");
            out = args[++i];
        } else if (args[i].rfind('-', 0) == 0 || db) {
            return usageError("unexpected argument: " + args[i]);
        } else {
            db = args[i];
        }
    }
    if (!db || db->empty()) return usageError("export needs a scan database DB");
    // No -o and "-o -" mean the same. The summary is then left out, because it would land in the
    // same stream as the export and spoil its JSON.
    const bool toStdout = !out || *out == "-";
    try {
        QElapsedTimer timer;
        timer.start();
        const auto r = exportNcdu(*db, toStdout ? "-" : *out);
        if (!toStdout) {
            nlohmann::ordered_json j;
            j["entries"] = r.entries;
            j["seconds"] = static_cast<double>(timer.elapsed()) / 1000.0;
            std::cout << j.dump() << std::endl;
        }
        return kExitOk;
    } catch (const std::exception& e) {
        std::cerr << "vantorra-cli export: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace vantorra::cli
