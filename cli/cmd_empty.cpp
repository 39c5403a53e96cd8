/*
 * Turns the optional batch ID into a list of batches, deletes them one after another through the
 * quarantine and prints the IDs of the emptied ones as JSON.
 */
#include "cli_command.h"
#include "quarantine_support.h"

#include <iostream>

namespace vantorra::cli {

// Empties one batch, or every batch when no id is given.
int runEmpty(const Args& args) {
    if (args.size() > 1) return cli::usageError("empty takes at most one batch ID");
    auto quarantine = cli::historyQuarantine();
    std::vector<QuarantineBatch> batches;
    if (args.empty()) {
        batches = quarantine.listBatches();
    } else if (auto b = cli::findBatch(quarantine, args[0])) {
        batches.push_back(*b);
    } else {
        std::cerr << "vantorra-cli: no quarantine batch " << args[0] << "\n";
        return cli::kExitFailure;
    }
    nlohmann::ordered_json emptied = nlohmann::ordered_json::array();
    for (const auto& b : batches) {
        try {
            // An ID is recorded only once its batch is emptied. The first failure ends the run: if
            // the second of three fails, the first is gone and the third untouched.
            quarantine.empty(b);
            emptied.push_back(b.id);
        } catch (const std::exception& e) {
            std::cerr << "vantorra-cli: " << e.what() << "\n";
            return cli::kExitFailure;
        }
    }
    cli::printJson({{"emptied", emptied}});
    return cli::kExitOk;
}

}  // namespace vantorra::cli
