/*
 * Dispatches one command line of the tool: the first argument is a help or version request or the
 * name of a command, which is looked up and run with the remaining arguments and the default host
 * services. The general help is built from what commands() returns. The exit status is the one the
 * command gives back, or comes from usageError when the name is absent or unknown.
 */
#include "cli_command.h"
#include "platform/platform_services.h"
#include "util/allocator.h"

#include <QCoreApplication>
#include <cstdio>
#include <iostream>

namespace {

using namespace vantorra::cli;

constexpr const char* kExitStatus =
    "Exit status: 0 success, 1 failure, 2 usage error.\nSee vantorra-cli(1).\n";

void printHelp() {
    std::cout << "usage: vantorra-cli COMMAND [ARGUMENTS]\n"
                 "       vantorra-cli COMMAND --help\n"
                 "       vantorra-cli --version\n\ncommands:\n";
    for (const auto& command : commands())
        std::cout << "  vantorra-cli " << command.usage << "\n      " << command.summary << "\n";
    std::cout << "\n" << kExitStatus;
}

void printCommandHelp(const Command& command) {
    std::cout << "usage: vantorra-cli " << command.usage << "\n\n"
              << command.summary << "\n\n"
              << kExitStatus;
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
    const Command* command = findCommand(name);
    if (!command) return usageError("unknown command: " + name);
    // argc is at least 2 here, so this range is valid and merely empty when nothing follows the
    // command name.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (asksForHelp(args)) {
        printCommandHelp(*command);
        return kExitOk;
    }
    return command->run(args, vantorra::HostServices::defaults());
}
