#include "cli_command.h"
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

int main(int argc, char** argv) {
    using namespace vantorra::cli;
    vantorra::tuneAllocator();
    QCoreApplication app(argc, argv);
    if (argc < 2) return usageError();
    const std::string name = argv[1];
    if (name == "--help" || name == "-h") {
        usageError();
        return kExitOk;
    }
    auto it = commands().find(name);
    if (it == commands().end()) return usageError("unknown command: " + name);
    std::vector<std::string> args(argv + 2, argv + argc);
    return it->second.run(args);
}
