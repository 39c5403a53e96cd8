/*
 * Finds one quarantine batch by its ID, asks the quarantine to restore it and prints the messages
 * that come back.
 */
#include "cli_command.h"
#include "quarantine_support.h"

#include <iostream>

namespace vantorra::cli {

int runRestore(const Args& args) {
    if (args.size() != 1) return cli::usageError("restore takes one batch ID");
    cli::installTestHooks();
    auto quarantine = cli::historyQuarantine();
    const auto batch = cli::findBatch(quarantine, args[0]);
    if (!batch) {
        std::cerr << "vantorra-cli: no quarantine batch " << args[0] << "\n";
        return cli::kExitFailure;
    }
    nlohmann::ordered_json out;
    // Problems reported by the restore do not change the exit code, so a caller has to look at
    // this field.
    out["problems"] = cli::messagesJson(quarantine.restore(*batch));
    cli::printJson(out);
    return cli::kExitOk;
}

}  // namespace vantorra::cli
