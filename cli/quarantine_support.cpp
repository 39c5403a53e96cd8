#include "quarantine_support.h"

#include "services/quarantine_files.h"
#include "util/host.h"

#include <csignal>
#include <cstdlib>
#include <iostream>

namespace vantorra::cli {

QuarantineService hostQuarantine() {
    const OsProfile profile = Host::profile();
    return QuarantineService(profile.homePath(), SafetyEngine(profile));
}

QuarantineService historyQuarantine() {
    QuarantineService quarantine = hostQuarantine();
    quarantine.reconcile();
    return quarantine;
}

namespace {
long long g_steps = 0;
void printSteps() { std::cerr << "steps: " << g_steps << "\n"; }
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
            if (++g_steps == limit) std::raise(SIGKILL);
        };
    }
}

std::optional<QuarantineBatch> findBatch(const QuarantineService& quarantine, const std::string& id) {
    for (auto& b : quarantine.listBatches())
        if (b.id == id) return b;
    return std::nullopt;
}

void printJson(const nlohmann::ordered_json& value, int indent) {
    std::cout << value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
}

nlohmann::ordered_json messagesJson(const PathMessages& messages) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [path, text] : messages) out[path] = text;
    return out;
}

}  // namespace vantorra::cli
