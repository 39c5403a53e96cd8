// vantorra-cli detect DB [--no-duplicates] [--include-venv]
//
// Runs detection over a finished scan database as the application would (scope = the
// database's "scopeRoot", home = HOME, the running system's family) and prints one JSON object
// with the findings, the truncation flag and the rule-based briefing.

#include "cli_command.h"
#include "cli_common.h"

#include "models/finding.h"
#include "services/copilot_service.h"
#include "services/scan/detect_over_store.h"
#include "services/scan/scan_store.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <exception>
#include <iostream>

namespace vantorra::cli {
namespace {

int run(const std::vector<std::string>& args) {
    std::optional<std::string> db;
    bool duplicates = true, venv = false;
    for (const auto& a : args) {
        if (a == "--no-duplicates") duplicates = false;
        else if (a == "--include-venv") venv = true;
        else if (!db && (a.empty() || a[0] != '-')) db = a;
        else return usageError("detect: unexpected argument: " + a);
    }
    if (!db) return usageError("detect: missing DB");
    if (leftOutNotUtf8("detect", *db)) return kExitFailure;

    try {
        std::optional<DetectConfig> config;
        {
            auto store = ScanStore::open(*db);
            config = detectConfig(*store, *db);
            store->dispose();
        }
        if (!config) return kExitFailure;
        config->includeVenv = venv;
        config->detectDuplicates = duplicates;

        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        const DetectResult result = runDetection(*config, [terminal](const DetectProgress& p) {
            if (!terminal || p.phase != "duplicates") return;
            std::cerr << "\rduplicates: " << p.done << "/" << p.total.value_or(0) << " size groups"
                      << std::flush;
            if (p.total && p.done >= *p.total) std::cerr << "\n";
        });

        nlohmann::ordered_json out;
        out["findings"] = nlohmann::ordered_json::array();
        appendFindings(out["findings"], result.findings);
        out["duplicatesTruncated"] = result.duplicatesTruncated;
        const auto briefing = RuleBasedCopilot().brief(result.findings);
        out["briefing"] = {{"headline", briefing.headline}, {"body", briefing.body}};
        std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                  << "\n";
        return kExitOk;
    } catch (const std::exception& e) {
        std::cerr << "vantorra-cli: detection failed: " << e.what() << "\n";
        return kExitFailure;
    }
}

Registrar reg("detect", "detect DB [--no-duplicates] [--include-venv]", run);

}  // namespace
}  // namespace vantorra::cli
