#pragma once

#include "models/keep_list.h"
#include "models/theme_mode.h"
#include "platform/preferences_store.h"
#include "services/ai/ai_settings.h"
#include "services/scanner/scan_messages.h"

#include <memory>
#include <optional>
#include <string>

namespace vantorra {

// The user's preferences between runs: theme, last scan folder and AI settings.
// The API key is not kept here (see AiKeyStore).
class SettingsStore {
public:
    static constexpr const char* kThemeMode = "theme_mode";
    static constexpr const char* kLastScanFolder = "last_scan_folder";
    static constexpr const char* kAiSettingsJson = "ai_settings_json";
    static constexpr const char* kScanCrossFileSystems = "scan_cross_file_systems";
    static constexpr const char* kScanExcludedFolders = "scan_excluded_folders";
    static constexpr const char* kKeepList = "keep_list_json";
    static constexpr const char* kVisualizeOnDisk = "visualize_on_disk";

    // Throws without a store.
    explicit SettingsStore(std::shared_ptr<PreferencesStore> prefs);

    // Loading never fails: anything unusable gives the key's default.
    ThemeMode loadThemeMode();
    std::optional<std::string> loadLastScanFolder();
    AiSettings loadAiSettings();
    // Off and no folders when missing or unusable.
    ScanOptions loadScanOptions();
    // The keep-list, or why the stored one cannot be used (then with no entries).
    struct LoadedKeepList {
        std::vector<KeepEntry> entries;
        std::optional<std::string> error;
    };
    LoadedKeepList loadKeepList();
    // Whether Visualize sizes entries by their bytes on disk; apparent sizes when missing.
    bool loadVisualizeOnDisk();

    // Saves pass the preferences store's failures to the caller.
    void saveThemeMode(ThemeMode mode);
    void saveLastScanFolder(const std::string& path);
    void saveAiSettings(const AiSettings& settings);
    void saveScanOptions(const ScanOptions& options);
    void saveKeepList(const std::vector<KeepEntry>& entries);
    void saveVisualizeOnDisk(bool onDisk);
    // Adds an entry once and saves; a stored list that cannot be read is replaced.
    void addToKeepList(const KeepEntry& entry);

    // A list of paths as JSON text: each path a string, or {"base64": ...} when it is not
    // UTF-8, so every byte comes back. Decoding throws on anything else.
    static std::string encodePaths(const std::vector<std::string>& paths);
    static std::vector<std::string> decodePaths(const std::string& text);

private:
    PreferencesStore& _p();
    std::optional<std::string> _get(const char* key);

    std::shared_ptr<PreferencesStore> _prefs;
};

}  // namespace vantorra
