#include "cli_command.h"
#include "platform/platform_services.h"
#include "util/allocator.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>

namespace vantorra::cli {

std::map<std::string, Command>& commands() {
    static std::map<std::string, Command> all;
    return all;
}

int usageError(const std::string& message) {
    if (!message.empty()) std::cerr << "vantorra-cli: " << message << "\n";
    std::cerr << "usage:\n";
    for (const auto& [name, cmd] : commands()) std::cerr << "  vantorra-cli " << cmd.usage << "\n";
    return kExitUsage;
}

}  // namespace vantorra::cli

namespace {

using namespace vantorra::cli;

// One line per command for --help; vantorra-cli(1) has the full story.
const std::map<std::string, std::string>& summaries() {
    static const std::map<std::string, std::string> all{
        {"advise", "Detects over a finished scan and asks the AI copilot to rank the findings."},
        {"detect", "Detects reclaimable clutter in a finished scan and prints it as JSON."},
        {"empty", "Deletes one quarantine batch for good, or all of them."},
        {"export", "Writes a scan as an ncdu/gdu JSON export."},
        {"history", "Lists every quarantine batch, newest first, as its manifest."},
        {"import", "Reads an ncdu/gdu JSON export (gzip or not) into a new scan."},
        {"quarantine", "Moves paths into a new quarantine batch, each judged again first."},
        {"refresh", "Rescans one folder of a finished scan and updates its index in place."},
        {"restore", "Puts every item of a quarantine batch back where it was."},
        {"scan", "Scans a folder into a new scan index and prints a summary as JSON."},
        {"verdict", "Prints the safety engine's verdict on one path for a scope."},
    };
    return all;
}

constexpr const char* kExitStatus =
    "Exit status: 0 success, 1 failure, 2 usage error.\nSee vantorra-cli(1).\n";

void printHelp() {
    std::cout << "usage: vantorra-cli COMMAND [ARGUMENTS]\n"
                 "       vantorra-cli COMMAND --help\n"
                 "       vantorra-cli --version\n\ncommands:\n";
    for (const auto& [name, cmd] : commands()) {
        std::cout << "  vantorra-cli " << cmd.usage << "\n";
        if (auto it = summaries().find(name); it != summaries().end())
            std::cout << "      " << it->second << "\n";
    }
    std::cout << "\n" << kExitStatus;
}

void printCommandHelp(const std::string& name, const Command& cmd) {
    std::cout << "usage: vantorra-cli " << cmd.usage << "\n";
    if (auto it = summaries().find(name); it != summaries().end())
        std::cout << "\n" << it->second << "\n";
    std::cout << "\n" << kExitStatus;
}

// Help is asked for before any "--": after it, "--help" may be a file's name.
bool asksForHelp(const std::vector<std::string>& args) {
    for (const auto& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    vantorra::tuneAllocator();
    QCoreApplication app(argc, argv);
    if (argc < 2) return usageError();
    const std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        printHelp();
        return kExitOk;
    }
    if (name == "--version") {
        std::cout << "vantorra-cli " << VANTORRA_VERSION << "\n";
        return kExitOk;
    }
    auto it = commands().find(name);
    if (it == commands().end()) return usageError("unknown command: " + name);
    std::vector<std::string> args(argv + 2, argv + argc);
    if (asksForHelp(args)) {
        printCommandHelp(name, it->second);
        return kExitOk;
    }
    return it->second.run(args, vantorra::HostServices::defaults());
}
