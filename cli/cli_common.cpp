#include "cli_common.h"

#include "services/scan/host_detect_config.h"
#include "services/scan/scan_store.h"
#include "util/text_util.h"

#include <QString>
#include <iostream>

namespace vantorra::cli {

nlohmann::ordered_json findingJson(const Finding& f) {
    nlohmann::ordered_json j;
    j["id"] = f.id;
    j["category"] = clutterCategoryName(f.category);
    j["path"] = f.path;
    j["name"] = f.name;
    j["sizeBytes"] = f.sizeBytes;
    j["fileCount"] = f.fileCount;
    j["tier"] = riskTierName(f.tier);
    j["description"] = f.description;
    if (f.lastModified)
        j["lastModified"] = f.lastModified->toString(Qt::ISODateWithMs).toStdString();
    else
        j["lastModified"] = nullptr;
    j["containsRecentFiles"] = f.containsRecentFiles;
    j["extra"] = nlohmann::ordered_json::object();
    for (const auto& [k, v] : f.extra) j["extra"][k] = v;
    return j;
}

bool fitsJson(const Finding& f) {
    if (!isValidUtf8(f.path) || !isValidUtf8(f.name) || !isValidUtf8(f.description)) return false;
    for (const auto& [k, v] : f.extra)
        if (!isValidUtf8(k) || !isValidUtf8(v)) return false;
    return true;
}

void appendFindings(nlohmann::ordered_json& array, const std::vector<Finding>& findings) {
    for (const auto& f : findings) {
        if (!fitsJson(f)) {
            std::cerr << "vantorra-cli: left out finding " << f.id
                      << ": its path is not valid UTF-8\n";
            continue;
        }
        array.push_back(findingJson(f));
    }
}

std::optional<DetectConfig> detectConfig(ScanStore& store, const std::string& dbPath) {
    auto config = hostDetectConfig(store, dbPath);
    if (!config)
        std::cerr << "vantorra-cli: " << dbPath << " holds no finished scan (no scopeRoot)\n";
    return config;
}

bool leftOutNotUtf8(const std::string& command, const std::string& path) {
    if (isValidUtf8(path)) return false;
    const QString shown = QString::fromUtf8(path.data(), qsizetype(path.size()));
    std::cerr << "vantorra-cli: " << command << ": left out " << shown.toStdString()
              << ": the path is not valid UTF-8\n";
    return true;
}

bool leftOutNotUtf8(const std::string& command,
                    std::initializer_list<const std::optional<std::string>*> paths) {
    bool any = false;
    for (const auto* p : paths)
        if (*p && leftOutNotUtf8(command, **p)) any = true;
    return any;
}

}  // namespace vantorra::cli
