#pragma once

#include <QCoro/QCoroTask>

#include <optional>
#include <string>

namespace vantorra {

// The native folder chooser. The host hands in a Widgets implementation; the core only
// sees this interface.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder as a path (bytes), or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<std::string>> pickFolder(std::string startDir) = 0;
};

}  // namespace vantorra
