#pragma once

#include <string_view>

namespace vantorra {

// The chosen appearance; persisted by name ("system", "light", "dark").
enum class ThemeMode { system, light, dark };

constexpr std::string_view themeModeName(ThemeMode m) {
    switch (m) {
    case ThemeMode::light: return "light";
    case ThemeMode::dark: return "dark";
    case ThemeMode::system: break;
    }
    return "system";
}

}  // namespace vantorra
