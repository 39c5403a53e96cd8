/*
 * Moves the given paths into a quarantine batch and prints the outcome as JSON. runQuarantine
 * sorts the arguments and picks a route: with --scope the paths are judged against that folder,
 * otherwise the first positional argument is a scan database that supplies the scope and the
 * sizes. Both routes turn paths into findings with selectionFindings, quarantine those and add the
 * refusals to the errors before printing.
 */
#include "cli_command.h"
#include "cli_common.h"
#include "quarantine_support.h"
#include "services/quarantine_selection.h"
#include "services/scan/scan_store.h"

#include <algorithm>
#include <iostream>

namespace {

using namespace vantorra;

// The batch's items are the record of what moved, so a refused path shows up under "errors" and
// not under "moved".
nlohmann::ordered_json outcomeJson(const QuarantineOutcome& outcome) {
    nlohmann::ordered_json out;
    out["id"] = outcome.batch.id;
    out["moved"] = nlohmann::ordered_json::array();
    for (const auto& item : outcome.batch.items) out["moved"].push_back(item.originalPath);
    out["errors"] = cli::messagesJson(outcome.errors);
    out["warnings"] = cli::messagesJson(outcome.warnings);
    return out;
}

// Quarantines paths within a scope folder, as a size-list selection does, without an index.
int quarantineInScope(const std::string& scope, const std::vector<std::string>& paths) {
    cli::installTestHooks();
    auto quarantine = cli::hostQuarantine();
    const auto selection = selectionFindings(quarantine.engine(), scope, paths, nullptr);
    QuarantineOutcome outcome;
    // If every path was refused, no batch is made and the printed ID is "none". The exit code is
    // still kExitOk, so a caller has to read "errors".
    if (!selection.findings.empty())
        outcome = quarantine.quarantine(selection.findings, scope);
    else
        outcome.batch.id = "none";
    PathMessages errors = selection.refusals;
    for (const auto& [path, text] : outcome.errors) errors.set(path, text);
    outcome.errors = errors;
    cli::printJson(outcomeJson(outcome));
    return cli::kExitOk;
}

// Quarantines paths of a finished scan as a size-list selection does: scope = the scan's
// "scopeRoot", sizes from the index, and the moved paths leave the index.
int quarantineFromScan(const std::string& dbPath, const std::vector<std::string>& paths) {
    cli::installTestHooks();
    auto store = ScanStore::open(dbPath);
    const auto scope = store->metaString("scopeRoot");
    // Without a stored scope there is nothing to judge the paths against. The exception is caught
    // in runQuarantine, which prints it and returns kExitFailure.
    if (!scope) throw std::runtime_error("not a finished scan: " + dbPath);
    auto quarantine = cli::hostQuarantine();
    // A plain pointer for the lambda to capture; the store keeps ownership and has to stay open
    // until the selection is made.
    ScanStore* index = store.get();
    const auto selection =
        selectionFindings(quarantine.engine(), *scope, paths,
                          [index](const std::string& p) -> std::optional<SelectedNode> {
                              const auto node = index->nodeByPath(p);
                              if (!node) return std::nullopt;
                              return SelectedNode{node->name, node->sizeBytes, node->fileCount};
                          });
    QuarantineOutcome outcome;
    if (!selection.findings.empty()) {
        outcome = quarantine.quarantine(selection.findings, *scope);
        // The list comes from the batch and not from the arguments, so a path that failed to move
        // stays in the index.
        std::vector<std::string> moved;
        for (const auto& item : outcome.batch.items) moved.push_back(item.originalPath);
        store->removePaths(moved);
    } else {
        outcome.batch.id = "none";
    }
    PathMessages errors = selection.refusals;
    for (const auto& [path, text] : outcome.errors) errors.set(path, text);
    outcome.errors = errors;
    store->dispose();
    cli::printJson(outcomeJson(outcome));
    return cli::kExitOk;
}

}  // namespace

namespace vantorra::cli {

int runQuarantine(const Args& args) {
    std::optional<std::string> scope;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // Everything after "--" is positional, even a name that begins with dashes; the + 1
            // skips the "--" itself.
            positional.insert(positional.end(), args.begin() + long(i) + 1, args.end());
            break;
        }
        // A "--scope" with nothing after it fails this test and is reported below as an incomplete
        // option.
        if (a == "--scope" && i + 1 < args.size()) {
            scope = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            return cli::usageError("unknown or incomplete option: " + a);
        } else {
            positional.push_back(a);
        }
    }
    // The scope or database must be UTF-8; paths that are not are left out and the rest go ahead.
    const auto firstPath = positional.begin() + (scope || positional.empty() ? 0 : 1);
    // Without --scope the first positional is the database, so firstPath starts one past it.
    if (cli::leftOutNotUtf8("quarantine", scope ? *scope : positional.empty() ? "" : positional[0]))
        return cli::kExitFailure;
    // Erasing starts at firstPath, so the database is not filtered as if it were a path: DB, a,
    // bad, b becomes DB, a, b.
    positional.erase(
        std::remove_if(firstPath, positional.end(),
                       [](const std::string& p) { return cli::leftOutNotUtf8("quarantine", p); }),
        positional.end());
    try {
        if (scope) {
            if (positional.empty()) return cli::usageError("quarantine needs at least one PATH");
            return quarantineInScope(*scope, positional);
        }
        // The database counts as one, so two is the least that leaves a path. The count is taken
        // after the filter above.
        if (positional.size() < 2)
            return cli::usageError("quarantine needs DB and at least one PATH");
        return quarantineFromScan(positional[0], {positional.begin() + 1, positional.end()});
    } catch (const std::exception& e) {
        std::cerr << "vantorra-cli: " << e.what() << "\n";
        return cli::kExitFailure;
    }
}

}  // namespace vantorra::cli
