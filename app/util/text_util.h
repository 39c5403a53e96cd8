#pragma once

#include <string>
#include <string_view>

namespace vantorra {

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view s);

// The text without surrounding white space (Unicode white space when the text is UTF-8,
// ASCII white space otherwise).
std::string trimmed(std::string_view s);

// True when nothing but white space is left after trimming.
inline bool isBlank(std::string_view s) {
    return trimmed(s).empty();
}

}  // namespace vantorra
