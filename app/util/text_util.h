#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vantorra {

// UTF-8 bytes as a QString, the way every screen shows the core's texts.
inline QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Whether the bytes are well-formed UTF-8.
bool isValidUtf8(std::string_view s);

// The text without surrounding white space (Unicode white space when the text is UTF-8,
// ASCII white space otherwise).
std::string trimmed(std::string_view s);

// True when nothing but white space is left after trimming.
inline bool isBlank(std::string_view s) {
    return trimmed(s).empty();
}

// Which bytes a JSON string writer escapes besides quotes, backslashes and control bytes.
enum class JsonEscapes {
    controls,           // as nlohmann's dump writes valid UTF-8
    controlsAndDelete,  // as ncdu writes names (0x7f too)
};

// Appends `text` as a quoted JSON string: quotes, backslashes and control bytes escaped, every
// other byte as it is, so text that is not UTF-8 keeps its bytes.
void appendJsonString(std::string& out, std::string_view text,
                      JsonEscapes escapes = JsonEscapes::controls);

}  // namespace vantorra
