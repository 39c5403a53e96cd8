#include "host_services.h"

#include "features/file_dialog_folder_picker.h"

namespace vantorra {

HostServices programServices() {
    return {std::make_shared<FileDialogFolderPicker>(), std::make_shared<KeychainCredentialStore>(),
            std::make_shared<BuildAppInfoService>(), std::make_shared<QSettingsPreferencesStore>()};
}

}  // namespace vantorra
