#include "services/settings_store.h"

#include "platform/platform_services.h"
#include "util/text_util.h"

namespace vantorra {

SettingsStore::SettingsStore(std::shared_ptr<PreferencesStore> prefs) : _prefs(std::move(prefs)) {}

PreferencesStore& SettingsStore::_p() {
    if (!_prefs) _prefs = PlatformServices::preferences();
    return *_prefs;
}

std::optional<std::string> SettingsStore::_get(const char* key) {
    try {
        return _p().getString(key);
    } catch (...) {
        return std::nullopt;
    }
}

ThemeMode SettingsStore::loadThemeMode() {
    const auto v = _get(kThemeMode);
    return v ? parseThemeMode(*v).value_or(ThemeMode::system) : ThemeMode::system;
}

void SettingsStore::saveThemeMode(ThemeMode mode) {
    _p().setString(kThemeMode, std::string(themeModeName(mode)));
}

std::optional<std::string> SettingsStore::loadLastScanFolder() {
    auto v = _get(kLastScanFolder);
    if (!v || isBlank(*v)) return std::nullopt;
    return v;
}

void SettingsStore::saveLastScanFolder(const std::string& path) {
    _p().setString(kLastScanFolder, path);
}

AiSettings SettingsStore::loadAiSettings() {
    try {
        const auto text = _get(kAiSettingsJson);
        if (!text) return AiSettings::defaults();
        const auto json = nlohmann::ordered_json::parse(*text);
        if (!json.is_object()) return AiSettings::defaults();
        return AiSettings::fromJson(json);
    } catch (...) {
        return AiSettings::defaults();
    }
}

void SettingsStore::saveAiSettings(const AiSettings& settings) {
    _p().setString(
        kAiSettingsJson,
        settings.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

}  // namespace vantorra
