#pragma once

#include "platform/folder_picker.h"

namespace vantorra {

// The folder picker the host registers: the platform's folder dialog through QFileDialog
// (native where the desktop offers one), opened window-modal and awaited without blocking.
class FileDialogFolderPicker final : public FolderPicker {
public:
    QCoro::Task<std::optional<std::string>> pickFolder(std::string startDir) override;
};

}  // namespace vantorra
