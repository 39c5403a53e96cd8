#pragma once

#include "models/finding.h"
#include "services/scan/detect_over_store.h"
#include "services/scanner/scan_messages.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vantorra {
class ScanStore;
}

// What several commands share: the JSON form of a finding, detection set up as the application
// sets it up, and the refusal of paths that are not UTF-8.
namespace vantorra::cli {

// A finding as `detect` and `advise` print it, in the text a 2-space dump writes nested two
// levels deep (4 spaces in), appended to `out` directly: building a JSON value per finding
// costs more than detecting it on large runs. Only for a finding that fitsJson. With
// `diskBytes` given, "diskBytes" follows "sizeBytes" (null when the value is none).
void writeFindingJson(std::string& out, const Finding& finding,
                      const std::optional<std::optional<std::int64_t>>& diskBytes = std::nullopt);

// A finding whose texts are all UTF-8; JSON cannot carry other bytes without changing them.
bool fitsJson(const Finding& finding);

// Appends each finding, as writeFindingJson writes it, to the JSON array; one that does not fit
// JSON is left out, said on stderr.
void appendFindings(nlohmann::ordered_json& array, const std::vector<Finding>& findings);

// Detection over the finished scan in `store` (at `dbPath`) as the application runs it: scope =
// the scan's "scopeRoot", home and family of the running system. Nothing, after saying why on
// stderr, when the database holds no finished scan.
std::optional<DetectConfig> detectConfig(ScanStore& store, const std::string& dbPath);

// Prints the one-line JSON summary of the finished scan in `dbPath` (counts from its meta table;
// with `listUnscanned`, the folders it did not enter) and returns the exit code. `command` names
// what made it ("scan", "import") in the message for a root JSON cannot carry.
int printScanSummary(const std::string& command, const std::string& dbPath, const std::string& root,
                     double seconds, bool listUnscanned);

// Output is JSON, which carries only UTF-8, and a path changed to fit would name another file:
// a path that is not UTF-8 is left out, said on stderr. True when `path` was left out.
bool leftOutNotUtf8(const std::string& command, const std::string& path);
// The same for several paths; true when any was left out.
bool leftOutNotUtf8(const std::string& command,
                    std::initializer_list<const std::optional<std::string>*> paths);

// Reads the option at args[i] when it is one a scan and a refresh share ("--db PATH",
// "--cross-file-systems", "--exclude PATH"), moving `i` past its value. Nothing when args[i] is
// none of them; else 0, or the exit code of a usage error already reported.
std::optional<int> takeScanOption(const std::vector<std::string>& args, std::size_t& i,
                                  std::optional<std::string>& db, ScanOptions& options);

}  // namespace vantorra::cli
