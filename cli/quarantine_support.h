#pragma once

#include "services/quarantine_service.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace vantorra::cli {

// The quarantine of "~/.vantorra" under "HOME", judged by the host's Safety Engine, like the
// application's own.
QuarantineService hostQuarantine();

// The same, after giving every batch a killed run left without a manifest its manifest back,
// as the application does at start.
QuarantineService historyQuarantine();

// In the test build of the tool only (vantorra-cli-test, never installed): installs the hooks the
// removal tests use to stop this process at a chosen step ("VANTORRA_CLI_KILL_AT_STEP=N",
// SIGKILL before the N-th step that changes the disk), to count those steps
// ("VANTORRA_CLI_COUNT_STEPS=1", printed on stderr at exit) and to force the copy road of a move
// ("VANTORRA_CLI_FORCE_COPY=1"). In the tool users install it does nothing.
void installTestHooks();

// The batch with this id, if listed.
std::optional<QuarantineBatch> findBatch(const QuarantineService& quarantine,
                                         const std::string& id);

// Paths may hold bytes that are not UTF-8; those are shown with replacement characters.
void printJson(const nlohmann::ordered_json& value, int indent = -1);

nlohmann::ordered_json messagesJson(const PathMessages& messages);

}  // namespace vantorra::cli
