/*
 * Prints the quarantine batches in the order listBatches gives them, as one JSON array that is
 * empty when there are none.
 */
#include "cli_command.h"
#include "quarantine_support.h"

namespace vantorra::cli {

int runHistory(const Args& args) {
    if (!args.empty()) return cli::usageError("history takes no arguments");
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& batch : cli::historyQuarantine().listBatches()) out.push_back(batch.toJson());
    cli::printJson(out, 2);
    return cli::kExitOk;
}

}  // namespace vantorra::cli
