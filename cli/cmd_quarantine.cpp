#include "cli_command.h"
#include "quarantine_support.h"

#include "services/quarantine_selection.h"

#include <iostream>

namespace {

using namespace vantorra;

nlohmann::ordered_json outcomeJson(const QuarantineOutcome& outcome) {
    nlohmann::ordered_json out;
    out["id"] = outcome.batch.id;
    out["moved"] = nlohmann::ordered_json::array();
    for (const auto& item : outcome.batch.items) out["moved"].push_back(item.originalPath);
    out["errors"] = cli::messagesJson(outcome.errors);
    return out;
}

// Quarantines paths within a scope folder, as a size-list selection does, without an index.
int quarantineInScope(const std::string& scope, const std::vector<std::string>& paths) {
    cli::installTestHooks();
    auto quarantine = cli::hostQuarantine();
    const auto selection = selectionFindings(quarantine.engine(), scope, paths, nullptr);
    QuarantineOutcome outcome;
    if (!selection.findings.empty()) outcome = quarantine.quarantine(selection.findings, scope);
    else outcome.batch.id = "none";
    PathMessages errors = selection.refusals;
    for (const auto& [path, text] : outcome.errors) errors.set(path, text);
    outcome.errors = errors;
    cli::printJson(outcomeJson(outcome));
    return cli::kExitOk;
}

int runQuarantine(const std::vector<std::string>& args) {
    std::optional<std::string> scope;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            positional.insert(positional.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        if (a == "--scope" && i + 1 < args.size()) {
            scope = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            return cli::usageError("unknown or incomplete option: " + a);
        } else {
            positional.push_back(a);
        }
    }
    try {
        if (scope) {
            if (positional.empty()) return cli::usageError("quarantine needs at least one PATH");
            return quarantineInScope(*scope, positional);
        }
        return cli::usageError("quarantine needs --scope SCOPE");
    } catch (const std::exception& e) {
        std::cerr << "vantorra-cli: " << e.what() << "\n";
        return cli::kExitFailure;
    }
}

cli::Registrar reg("quarantine", "quarantine --scope SCOPE [--] PATH...", runQuarantine);

}  // namespace
