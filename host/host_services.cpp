/*
 * Starts from the default services and replaces just the folder picker with the file dialog.
 */
#include "host_services.h"

#include "features/file_dialog_folder_picker.h"

namespace vantorra {

HostServices programServices() {
    HostServices services = HostServices::defaults();
    services.folderPicker = std::make_shared<FileDialogFolderPicker>();
    return services;
}

}  // namespace vantorra
