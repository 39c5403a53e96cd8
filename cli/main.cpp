#include "cli_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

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

namespace {

#if defined(__linux__) && defined(__GLIBC__)
constexpr const char* kTunables = "GLIBC_TUNABLES";
// Holds the caller's GLIBC_TUNABLES while the process starts over with its own.
constexpr const char* kCallerTunables = "VANTORRA_CALLER_GLIBC_TUNABLES";

// A detection over a million entries allocates a few hundred thousand findings; in 4 KiB pages
// that is some 50,000 page faults, which cost more than the work in a virtual machine. glibc
// takes huge pages and a larger heap step only from its start-up settings, so the process starts
// over once with them, then gives children the caller's settings back.
void startWithLargePages(char** argv) {
    if (const char* caller = std::getenv(kCallerTunables)) {
        if (*caller)
            ::setenv(kTunables, caller, 1);
        else
            ::unsetenv(kTunables);
        ::unsetenv(kCallerTunables);
        return;
    }
    const char* current = std::getenv(kTunables);
    const std::string caller = current ? current : "";
    std::string tunables = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=33554432";
    if (!caller.empty()) tunables += ":" + caller;  // read last, so the caller's settings win
    ::setenv(kCallerTunables, caller.c_str(), 1);
    ::setenv(kTunables, tunables.c_str(), 1);
    ::execv("/proc/self/exe", argv);
    // Not started over: carry on as started.
    ::setenv(kTunables, caller.c_str(), 1);
    if (caller.empty()) ::unsetenv(kTunables);
    ::unsetenv(kCallerTunables);
}
#else
void startWithLargePages(char**) {}
#endif

}  // namespace

}  // namespace vantorra::cli

int main(int argc, char** argv) {
    using namespace vantorra::cli;
    startWithLargePages(argv);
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
