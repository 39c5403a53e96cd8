#include "util/text_util.h"

#include <QString>
#include <cstdint>
#include <cstring>

namespace vantorra {

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        // Paths are mostly ASCII: skip it a word at a time.
        for (std::uint64_t w = 0; i + 8 <= n; i += 8) {
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ULL) break;
        }
        if (i == n) break;
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return false;
        i += len;
    }
    return true;
}

std::string trimmed(std::string_view s) {
    if (isValidUtf8(s)) {
        return QString::fromUtf8(s.data(), qsizetype(s.size())).trimmed().toStdString();
    }
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t b = 0, e = s.size();
    while (b < e && space(s[b])) ++b;
    while (e > b && space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

namespace {

// From `at`, the first position of a byte JSON escapes (a control byte, '"' or '\\'), skipping
// whole words that hold none; the text's end when there is none. With `escapeDelete`, 0x7f
// counts as such a byte.
std::size_t plainRunEnd(std::string_view text, std::size_t at, bool escapeDelete) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    const auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    for (std::uint64_t w = 0; at + 8 <= text.size(); at += 8) {
        std::memcpy(&w, text.data() + at, 8);
        // Bytes below 0x20 (high bytes are never below it), then the two that need a backslash.
        const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
        const std::uint64_t del = escapeDelete ? hasZero(w ^ (kOnes * 0x7f)) : 0;
        if (control | del | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\'))) break;
    }
    for (; at < text.size(); ++at) {
        const auto u = static_cast<unsigned char>(text[at]);
        if (u < 0x20 || u == '"' || u == '\\' || (escapeDelete && u == 0x7f)) return at;
    }
    return at;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, JsonEscapes escapes) {
    const bool escapeDelete = escapes == JsonEscapes::controlsAndDelete;
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < text.size(); ++i) {
        i = plainRunEnd(text, i, escapeDelete);
        if (i == text.size()) break;
        const auto u = static_cast<unsigned char>(text[i]);
        if (u >= 0x20 && u != '"' && u != '\\' && !(escapeDelete && u == 0x7f)) continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (u) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 15];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

}  // namespace vantorra
