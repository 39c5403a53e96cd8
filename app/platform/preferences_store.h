#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

class QSettings;

namespace vantorra {

// The platform's user-preferences key-value store. Values are byte strings: a folder
// path on Linux need not be valid UTF-8 and must come back unchanged.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    // Nothing when the key is missing; throws when the store cannot be read.
    virtual std::optional<std::string> getString(const std::string& key) = 0;
    // Throws when the value could not be handed to the store.
    virtual void setString(const std::string& key, const std::string& value) = 0;
};

// QSettings in the platform's native format (a plist on macOS, an INI file on Linux).
class QSettingsPreferencesStore final : public PreferencesStore {
public:
    QSettingsPreferencesStore();                                 // the user's own preferences
    explicit QSettingsPreferencesStore(const QString& iniFile);  // a given file (tests, tools)
    ~QSettingsPreferencesStore() override;

    std::optional<std::string> getString(const std::string& key) override;
    void setString(const std::string& key, const std::string& value) override;

private:
    std::unique_ptr<QSettings> _settings;
};

}  // namespace vantorra
