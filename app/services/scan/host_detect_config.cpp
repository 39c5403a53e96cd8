/*
 * Builds a detection config from the host profile, the stored scopeRoot and the given dbPath,
 * leaving other fields at their defaults; without a scopeRoot it returns nullopt.
 */
#include "services/scan/host_detect_config.h"

#include "platform/host.h"
#include "services/scan/scan_store.h"

namespace vantorra {

std::optional<DetectConfig> hostDetectConfig(ScanStore& store, const std::string& dbPath) {
    const auto scope = store.metaString("scopeRoot");
    if (!scope) return std::nullopt;
    const auto profile = Host::profile();
    DetectConfig config;
    config.family = profile.family();
    config.home = profile.homePath();
    config.scanRoot = *scope;
    config.dbPath = dbPath;
    return config;
}

}  // namespace vantorra
