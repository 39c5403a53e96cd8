/*
 * Gives the quarantine commands their service, built from a single host profile that supplies both
 * the home folder and the safety rules, together with batch lookup and JSON output.
 */
#include "quarantine_support.h"

#include "platform/host.h"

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

std::optional<QuarantineBatch> findBatch(const QuarantineService& quarantine,
                                         const std::string& id) {
    for (auto& b : quarantine.listBatches())
        if (b.id == id) return b;
    return std::nullopt;
}

void printJson(const nlohmann::ordered_json& value, int indent) {
    // The default error handler would throw on bytes that are not UTF-8; false leaves other
    // non-ASCII text unescaped.
    std::cout << value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
              << "\n";
}

nlohmann::ordered_json messagesJson(const PathMessages& messages) {
    // Starting from an object makes empty messages print as {} instead of null.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [path, text] : messages) out[path] = text;
    return out;
}

}  // namespace vantorra::cli
