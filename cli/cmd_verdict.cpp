/*
 * Asks the safety engine about one path within a scope and prints the verdict as text. The system
 * family and the home folder default to those of the running system, but options can replace them,
 * so rules for another system can be tried here.
 */
#include "cli_command.h"
#include "cli_common.h"
#include "platform/host.h"
#include "services/safety_engine.h"

#include <iostream>

namespace vantorra::cli {

int runVerdict(const Args& args) {
    std::optional<std::string> path, scope, home;
    OsFamily family = Host::family();
    bool onDisk = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that lacks its value matches none of the value branches and ends up in the
        // unknown or incomplete message.
        const bool hasValue = i + 1 < args.size();
        if (a == "--scope" && hasValue) {
            scope = args[++i];
        } else if (a == "--home" && hasValue) {
            home = args[++i];
        } else if (a == "--family" && hasValue) {
            const auto f = parseOsFamily(args[++i]);
            if (!f) return cli::usageError("unknown family: " + args[i]);
            family = *f;
        } else if (a == "--no-disk") {
            onDisk = false;
        } else if (a == "--") {
            // Exactly one argument may follow "--". In "--scope /s -- --odd" it stands at index 2
            // of 4, and 2 + 2 = 4 passes.
            if (path || i + 2 != args.size()) return cli::usageError("verdict takes one PATH");
            path = args[++i];
        } else if (a.rfind("--", 0) == 0) {
            return cli::usageError("unknown or incomplete option: " + a);
        } else if (!path) {
            path = a;
        } else {
            return cli::usageError("verdict takes one PATH");
        }
    }
    if (!path || !scope) return cli::usageError("verdict needs PATH and --scope SCOPE");
    if (cli::leftOutNotUtf8("verdict", {&path, &scope, &home})) return cli::kExitFailure;
    const SafetyEngine engine(OsProfile::forHost(family, home ? *home : Host::homeDir()));
    std::cout << engine.evaluate(*path, *scope, onDisk).toString() << "\n";
    return cli::kExitOk;
}

}  // namespace vantorra::cli
