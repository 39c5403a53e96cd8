// vantorra-cli detect DB [--no-duplicates] [--include-venv]
//
// Runs detection over a finished scan database as the application would (scope = the
// database's "scopeRoot", home = HOME, the running system's family) and prints one JSON object
// with the findings, the truncation flag and the rule-based briefing.

#include "cli_command.h"
#include "cli_common.h"
#include "models/finding.h"
#include "platform/platform_services.h"
#include "services/copilot_service.h"
#include "services/scan/detect_over_store.h"
#include "services/scan/scan_store.h"
#include "services/settings_store.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>

namespace vantorra::cli {
namespace {}  // namespace

int runDetect(const Args& args, const HostServices& services) {
    std::optional<std::string> db;
    bool duplicates = true, venv = false;
    for (const auto& a : args) {
        if (a == "--no-duplicates")
            duplicates = false;
        else if (a == "--include-venv")
            venv = true;
        else if (!db && (a.empty() || a[0] != '-'))
            db = a;
        else
            return usageError("detect: unexpected argument: " + a);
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
        // The application's keep-list: what the user asked never to be suggested again.
        auto kept = SettingsStore(services.preferences).loadKeepList();
        if (kept.error)
            std::cerr << "vantorra-cli: detect: the keep-list cannot be used: " << *kept.error
                      << "\n";
        config->keep = std::move(kept.entries);
        // Without TZ, glibc checks the time zone file again (a stat under a global lock) for
        // every local time Qt makes: one per finding. Naming the same file gives the same times
        // with one read for the run. Set before any thread starts, only when TZ is unset.
        if (!std::getenv("TZ")) ::setenv("TZ", ":/etc/localtime", 1);

        const bool terminal = ::isatty(STDERR_FILENO) == 1;
        const DetectResult result = runDetection(*config, [terminal](const DetectProgress& p) {
            if (!terminal || p.phase != "duplicates") return;
            std::cerr << "\rduplicates: " << p.done << "/" << p.total.value_or(0) << " size groups"
                      << std::flush;
            if (p.total && p.done >= *p.total) std::cerr << "\n";
        });

        // The findings are written one at a time, so a large run never holds its whole JSON
        // document: the text is the same as dumping one object with 2-space indentation.
        nlohmann::ordered_json rest;
        rest["findings"] = nlohmann::ordered_json::array();
        rest["duplicatesTruncated"] = result.duplicatesTruncated;
        const auto briefing = RuleBasedCopilot().brief(result.findings);
        rest["briefing"] = {{"headline", briefing.headline}, {"body", briefing.body}};
        const auto handler = nlohmann::ordered_json::error_handler_t::replace;
        const std::string tail = rest.dump(2, ' ', false, handler);
        const std::string emptyList = "{\n  \"findings\": []";
        std::string text = "{\n  \"findings\": [";
        bool first = true;
        for (const auto& f : result.findings) {
            if (!fitsJson(f)) {
                std::cerr << "vantorra-cli: left out finding " << f.id
                          << ": its path is not valid UTF-8\n";
                continue;
            }
            text += first ? "\n" : ",\n";
            first = false;
            writeFindingJson(text, f, f.diskBytes);
            if (text.size() >= (1 << 16)) {
                std::cout << text;
                text.clear();
            }
        }
        text += first ? "]" : "\n  ]";
        std::cout << text << tail.substr(emptyList.size()) << "\n";
        return kExitOk;
    } catch (const std::exception& e) {
        std::cerr << "vantorra-cli: detection failed: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace vantorra::cli
