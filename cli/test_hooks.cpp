/*
 * Turns environment variables into hooks on the quarantine's file steps when
 * VANTORRA_CLI_TEST_HOOKS is defined; otherwise the function is empty.
 */
#include "quarantine_support.h"

#ifdef VANTORRA_CLI_TEST_HOOKS
#include "services/quarantine_files.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#endif

namespace vantorra::cli {

#ifdef VANTORRA_CLI_TEST_HOOKS

namespace {
long long g_steps = 0;
void printSteps() {
    std::cerr << "steps: " << g_steps << "\n";
}
}  // namespace

void installTestHooks() {
    auto& hooks = quarantine_files::hooks();
    const char* force = std::getenv("VANTORRA_CLI_FORCE_COPY");
    hooks.failRename = force && std::string(force) == "1";
    const char* killAt = std::getenv("VANTORRA_CLI_KILL_AT_STEP");
    const long long limit = killAt ? std::atoll(killAt) : 0;
    const char* count = std::getenv("VANTORRA_CLI_COUNT_STEPS");
    if (count && std::string(count) == "1") std::atexit(printSteps);
    if (limit > 0 || count) {
        hooks.onStep = [limit](const char*) {
            // The counter goes up before it is compared, so the first step is 1 and a limit of 0,
            // as when steps are merely counted, never matches.
            if (++g_steps == limit) std::raise(SIGKILL);
        };
    }
}

#else

void installTestHooks() {}

#endif

}  // namespace vantorra::cli
