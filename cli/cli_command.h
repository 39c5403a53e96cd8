#pragma once

#include <functional>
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

// The commands, one file each; a command gets its arguments and, when it needs a platform
// service, the services `main` built.
int runAdvise(const Args& args, const HostServices& services);
int runDetect(const Args& args, const HostServices& services);
int runEmpty(const Args& args);
int runExport(const Args& args);
int runHistory(const Args& args);
int runImport(const Args& args);
int runQuarantine(const Args& args);
int runRefresh(const Args& args);
int runRestore(const Args& args);
int runScan(const Args& args);
int runVerdict(const Args& args);

struct Command {
    std::string name;
    std::string usage;
    // One line for --help; vantorra-cli(1) has the full story.
    std::string summary;
    using Fn = std::function<int(const Args& args, const HostServices& services)>;
    Fn run;
};

// Every command, in the order help lists them.
const std::vector<Command>& commands();
// The command called `name`, or null.
const Command* findCommand(const std::string& name);

// Prints the usage of every command on stderr and returns kExitUsage.
int usageError(const std::string& message = {});

}  // namespace vantorra::cli
