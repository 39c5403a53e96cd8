#pragma once

#include <optional>
#include <string_view>

namespace vantorra {

// The chosen appearance; persisted by name ("system", "light", "dark").
enum class ThemeMode { system, light, dark };

constexpr std::string_view themeModeName(ThemeMode m) {
    switch (m) {
        case ThemeMode::light:
            return "light";
        case ThemeMode::dark:
            return "dark";
        case ThemeMode::system:
            break;
    }
    return "system";
}

// The mode persisted under that name; nothing for any other text.
constexpr std::optional<ThemeMode> parseThemeMode(std::string_view name) {
    for (const ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
        if (themeModeName(m) == name) return m;
    return std::nullopt;
}

// What the theme switch shows: "Auto", "Light" or "Dark".
constexpr std::string_view themeModeLabel(ThemeMode m) {
    switch (m) {
        case ThemeMode::light:
            return "Light";
        case ThemeMode::dark:
            return "Dark";
        case ThemeMode::system:
            break;
    }
    return "Auto";
}

}  // namespace vantorra
