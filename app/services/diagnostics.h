#pragma once

#include "platform/app_info.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <functional>
#include <memory>
#include <string>

struct zip;

namespace vantorra {

// Packs the header, the application log and the API call logs into one ZIP in the
// application-support directory. Nothing is uploaded anywhere.
class Diagnostics {
public:
    // Shows the written file; its outcome is not looked at.
    using RevealFn = std::function<QCoro::Task<void>(std::string path)>;
    // The file manager shows the file selected.
    static QCoro::Task<void> revealInFileManager(std::string path);

    // The full path of the written bundle; the header's version comes from `appInfo`
    // ("unknown" without it). Throws when the directory or file cannot be written.
    static QCoro::Task<std::string> exportBundle(
        std::shared_ptr<AppInfoService> appInfo,
        RevealFn reveal = &Diagnostics::revealInFileManager);

private:
    static QCoro::Task<std::string> _versionString(std::shared_ptr<AppInfoService> appInfo);
    static void _add(struct zip* archive, const std::string& name, const std::string& text);
    static std::string _headerText(const std::string& version, std::size_t apiCallCount);
};

}  // namespace vantorra
