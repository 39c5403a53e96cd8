/*
 * Publishes the desktop implementations of the platform services through registrars requested by
 * plugin name from the registry. Each small struct creates one shared service and hands it to the
 * registrar it is given, while RegisterGeneratedPlugins decides the names and the sequence.
 */
#include "generated_plugin_registrant.h"

#include "features/app_host.h"
#include "features/file_dialog_folder_picker.h"
#include "platform/app_info.h"
#include "platform/credential_store.h"
#include "platform/preferences_store.h"

namespace vantorra {

namespace {

struct FolderPickerPlugin {
    static void registerWith(PluginRegistrar* r) {
        r->publish(std::make_shared<FileDialogFolderPicker>());
    }
};
struct CredentialStorePlugin {
    static void registerWith(PluginRegistrar* r) {
        // The cast hands publish a pointer to the CredentialStore interface, not to the concrete
        // class. The application information and the preferences are passed by their interfaces in
        // the same way.
        r->publish(
            std::static_pointer_cast<CredentialStore>(std::make_shared<KeychainCredentialStore>()));
    }
};
struct AppInfoPlugin {
    static void registerWith(PluginRegistrar* r) {
        r->publish(
            std::static_pointer_cast<AppInfoService>(std::make_shared<BuildAppInfoService>()));
    }
};
struct PreferencesPlugin {
    static void registerWith(PluginRegistrar* r) {
        r->publish(std::static_pointer_cast<PreferencesStore>(
            std::make_shared<QSettingsPreferencesStore>()));
    }
};

}  // namespace

void RegisterGeneratedPlugins(PluginRegistry* registry) {
    // Each registrar is requested in its own statement, which fixes the order; nesting several
    // requests in one call would leave it to the compiler.
    FolderPickerPlugin::registerWith(
        registry->registrarForPlugin(QStringLiteral("FolderPickerPlugin")));
    CredentialStorePlugin::registerWith(
        registry->registrarForPlugin(QStringLiteral("CredentialStorePlugin")));
    AppInfoPlugin::registerWith(registry->registrarForPlugin(QStringLiteral("AppInfoPlugin")));
    PreferencesPlugin::registerWith(
        registry->registrarForPlugin(QStringLiteral("PreferencesPlugin")));
    // The SQLite provider has nothing to register or to load: the core library links SQLite
    // itself. Its registrar is still requested, keeping the names and order the library expects.
    registry->registrarForPlugin(QStringLiteral("SqlitePlugin"));
}

}  // namespace vantorra
