/*
 * Turns typed settings into text under fixed keys of a preferences store, and back. Most loads
 * read through `_get`, which makes a failed read look like a missing key, and then fall back to a
 * default. The keep-list load reads the store directly so that it can report why it failed. Saves
 * let the store's exceptions through to the caller. Excluded folders travel as a JSON list that
 * can also carry paths which are not UTF-8.
 */
#include "services/settings_store.h"

#include "util/text_util.h"

#include <QByteArray>
#include <algorithm>
#include <stdexcept>

namespace vantorra {

SettingsStore::SettingsStore(std::shared_ptr<PreferencesStore> prefs) : _prefs(std::move(prefs)) {
    // Tests the member, not the parameter: `prefs` has been moved from by now and is null even
    // when a store was given.
    if (!_prefs) throw std::invalid_argument("settings need a preferences store");
}

PreferencesStore& SettingsStore::_p() {
    return *_prefs;
}

// A missing key and a read that throws both come back as nothing, so callers need one fallback for
// both.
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

bool SettingsStore::loadVisualizeOnDisk() {
    // An empty optional never equals a filled one, so a missing key gives false. Only the exact
    // text "true" turns this on; "1" or "True" leaves it off.
    return _get(kVisualizeOnDisk) == std::optional<std::string>("true");
}

void SettingsStore::saveVisualizeOnDisk(bool onDisk) {
    _p().setString(kVisualizeOnDisk, onDisk ? "true" : "false");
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
        // Valid JSON need not be an object: `[]` or `3` parses without throwing and is turned away
        // here.
        if (!json.is_object()) return AiSettings::defaults();
        return AiSettings::fromJson(json);
    } catch (...) {
        return AiSettings::defaults();
    }
}

void SettingsStore::saveAiSettings(const AiSettings& settings) {
    // With the default handler, dump throws on text that is not UTF-8. `replace` writes U+FFFD for
    // the bad bytes instead, so the settings are still saved.
    _p().setString(
        kAiSettingsJson,
        settings.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

ScanOptions SettingsStore::loadScanOptions() {
    ScanOptions options;
    options.crossFileSystems = _get(kScanCrossFileSystems) == std::optional<std::string>("true");
    try {
        // Read apart from the flag above, so an unusable folder list does not lose the flag. One
        // bad item makes decodePaths throw, which drops the whole list.
        if (const auto text = _get(kScanExcludedFolders)) options.excluded = decodePaths(*text);
    } catch (...) {
        options.excluded.clear();
    }
    return options;
}

void SettingsStore::saveScanOptions(const ScanOptions& options) {
    _p().setString(kScanCrossFileSystems, options.crossFileSystems ? "true" : "false");
    _p().setString(kScanExcludedFolders, encodePaths(options.excluded));
}

SettingsStore::LoadedKeepList SettingsStore::loadKeepList() {
    LoadedKeepList loaded;
    try {
        // Bypasses `_get`, which would swallow the reason. A missing key gives no entries and no
        // error; a failed read or decode fills `error`.
        const auto text = _p().getString(kKeepList);
        if (text) loaded.entries = decodeKeepList(*text);
    } catch (const std::exception& e) {
        loaded.entries.clear();
        loaded.error = e.what();
    }
    return loaded;
}

void SettingsStore::saveKeepList(const std::vector<KeepEntry>& entries) {
    _p().setString(kKeepList, encodeKeepList(entries));
}

void SettingsStore::addToKeepList(const KeepEntry& entry) {
    auto entries = loadKeepList().entries;
    // Equal entries are kept once, but the list is written back even when nothing was added.
    if (std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
    saveKeepList(entries);
}

std::string SettingsStore::encodePaths(const std::vector<std::string>& paths) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& p : paths) {
        // JSON text must be UTF-8, and dump would throw on other bytes. The three bytes 2F 61 FF,
        // for example, are stored as {"base64": "L2H/"}.
        if (isValidUtf8(p)) {
            list.push_back(p);
        } else {
            const QByteArray b64 = QByteArray(p.data(), qsizetype(p.size())).toBase64();
            list.push_back({{"base64", b64.toStdString()}});
        }
    }
    return list.dump();
}

std::vector<std::string> SettingsStore::decodePaths(const std::string& text) {
    const auto list = nlohmann::json::parse(text);
    if (!list.is_array()) throw std::runtime_error("not a list of paths");
    std::vector<std::string> out;
    for (const auto& item : list) {
        if (item.is_string()) {
            out.push_back(item.get<std::string>());
        } else if (item.is_object() && item.size() == 1 && item.contains("base64") &&
                   item["base64"].is_string()) {
            // Strict decoding: by default Qt skips invalid characters, which would silently yield
            // a different path.
            const auto decoded = QByteArray::fromBase64Encoding(
                QByteArray::fromStdString(item["base64"].get<std::string>()),
                QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) throw std::runtime_error("a path is not valid base64");
            out.push_back(decoded.decoded.toStdString());
        } else {
            throw std::runtime_error("a path is neither text nor base64");
        }
        // Covers both forms: "" and {"base64": ""} each reject the list.
        if (out.back().empty()) throw std::runtime_error("a path is empty");
    }
    return out;
}

}  // namespace vantorra
