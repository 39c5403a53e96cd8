/*
 * Keeps the table of subcommands, from which both lookup and help text are drawn. findCommand
 * searches it by name, and usageError prints the usage line of each entry in table order, so a
 * command added to the table appears in both. Commands that need no platform services are wrapped
 * by plain to fit the common signature.
 */
#include "cli_command.h"

#include <iostream>

namespace vantorra::cli {

namespace {

// A command that uses no platform service.
Command::Fn plain(int (*run)(const Args&)) {
    // The function pointer is captured by value, so the returned callable does not depend on this
    // call's parameter.
    return [run](const Args& args, const HostServices&) { return run(args); };
}

}  // namespace

const std::vector<Command>& commands() {
    // Built on the first call and kept until the program ends, so the pointers that findCommand
    // gives out stay valid.
    static const std::vector<Command> all{
        {"advise",
         "advise DB [--provider openrouter|openaiCompatible|anthropicCompatible] [--base-url URL] "
         "[--model M] [--effort off|low|medium|high] [--key-file F] [--allow-plain-http]",
         "Detects over a finished scan and asks the AI copilot to rank the findings.", runAdvise},
        {"detect", "detect DB [--no-duplicates] [--include-venv]",
         "Detects reclaimable clutter in a finished scan and prints it as JSON.", runDetect},
        {"empty", "empty [ID]", "Deletes one quarantine batch for good, or all of them.",
         plain(runEmpty)},
        {"export", "export DB [-o FILE]", "Writes a scan as an ncdu/gdu JSON export.",
         plain(runExport)},
        {"history", "history", "Lists every quarantine batch, newest first, as its manifest.",
         plain(runHistory)},
        {"import", "import FILE|- [--db PATH]",
         "Reads an ncdu/gdu JSON export (gzip or not) into a new scan.", plain(runImport)},
        {"quarantine", "quarantine DB [--] PATH... | quarantine --scope SCOPE [--] PATH...",
         "Moves paths into a new quarantine batch, each judged again first.", plain(runQuarantine)},
        {"refresh", "refresh PATH --db DB [--cross-file-systems] [--exclude PATH]...",
         "Rescans one folder of a finished scan and updates its index in place.",
         plain(runRefresh)},
        {"restore", "restore ID", "Puts every item of a quarantine batch back where it was.",
         plain(runRestore)},
        {"scan", "scan ROOT [--db PATH] [--cross-file-systems] [--exclude PATH]...",
         "Scans a folder into a new scan index and prints a summary as JSON.", plain(runScan)},
        {"verdict",
         "verdict PATH --scope SCOPE [--family linux|macos|windows] [--home HOME] [--no-disk]",
         "Prints the safety engine's verdict on one path for a scope.", plain(runVerdict)},
    };
    return all;
}

// The name must match exactly, including case; an unknown name gives nullptr, which the caller has
// to check.
const Command* findCommand(const std::string& name) {
    for (const auto& command : commands())
        if (command.name == name) return &command;
    return nullptr;
}

// Returns the exit code, so a command can report and leave in one return statement. An empty
// message prints the usage list alone.
int usageError(const std::string& message) {
    if (!message.empty()) std::cerr << "vantorra-cli: " << message << "\n";
    std::cerr << "usage:\n";
    for (const auto& command : commands()) std::cerr << "  vantorra-cli " << command.usage << "\n";
    return kExitUsage;
}

}  // namespace vantorra::cli
