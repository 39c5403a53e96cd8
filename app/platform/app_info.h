#pragma once

#include <optional>
#include <string>

namespace vantorra {

struct AppVersionInfo {
    std::string name;
    std::string version;
    std::string buildNumber;
};

// The application's name, version and build number as the platform reports them.
class AppInfoService {
public:
    virtual ~AppInfoService() = default;
    // Nothing when the information cannot be read.
    virtual std::optional<AppVersionInfo> info() = 0;
};

// Reads the values this build was configured with.
class BuildAppInfoService final : public AppInfoService {
public:
    std::optional<AppVersionInfo> info() override;
};

}  // namespace vantorra
