#include "cli_command.h"
#include "quarantine_support.h"

namespace {

using namespace vantorra;

int runHistory(const std::vector<std::string>& args) {
    if (!args.empty()) return cli::usageError("history takes no arguments");
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& batch : cli::historyQuarantine().listBatches()) out.push_back(batch.toJson());
    cli::printJson(out, 2);
    return cli::kExitOk;
}

cli::Registrar reg("history", "history", runHistory);

}  // namespace
