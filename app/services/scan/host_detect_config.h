#pragma once

#include "services/scan/detect_over_store.h"

#include <optional>
#include <string>

namespace vantorra {

class ScanStore;

// Detection on this machine over the finished scan stored in `store` (kept at `dbPath`), with
// the default options; none when the index holds no finished scan.
std::optional<DetectConfig> hostDetectConfig(ScanStore& store, const std::string& dbPath);

}  // namespace vantorra
