#pragma once

#include "models/theme_mode.h"
#include "platform/preferences_store.h"
#include "services/ai/ai_settings.h"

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

    // Without a store, the registered platform preferences are taken on first use.
    explicit SettingsStore(std::shared_ptr<PreferencesStore> prefs = nullptr);

    // Loading never fails: anything unusable gives the key's default.
    ThemeMode loadThemeMode();
    std::optional<std::string> loadLastScanFolder();
    AiSettings loadAiSettings();

    // Saves pass the preferences store's failures to the caller.
    void saveThemeMode(ThemeMode mode);
    void saveLastScanFolder(const std::string& path);
    void saveAiSettings(const AiSettings& settings);

private:
    PreferencesStore& _p();
    std::optional<std::string> _get(const char* key);

    std::shared_ptr<PreferencesStore> _prefs;
};

}  // namespace vantorra
