#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vantorra {
struct HostServices;
}

namespace vantorra::cli {

// Exit codes shared by every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

using Args = std::vector<std::string>;
// A command gets its arguments and the platform services `main` built.
using CommandFn = std::function<int(const Args& args, const HostServices& services)>;

struct Command {
    std::string usage;
    CommandFn run;
};

std::map<std::string, Command>& commands();

// Each command file registers itself with a static instance of this.
struct Registrar {
    Registrar(const std::string& name, const std::string& usage, CommandFn fn) {
        commands()[name] = Command{usage, std::move(fn)};
    }
    // A command that uses no platform service.
    Registrar(const std::string& name, const std::string& usage, int (*fn)(const Args& args))
        : Registrar(name, usage, [fn](const Args& args, const HostServices&) { return fn(args); }) {
    }
};

// Prints the usage of every command on stderr and returns kExitUsage.
int usageError(const std::string& message = {});

}  // namespace vantorra::cli
