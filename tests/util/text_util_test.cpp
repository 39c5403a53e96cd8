#include "util/text_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

using vantorra::isValidUtf8;

TEST(TextUtil, ValidUtf8AtEveryPlaceInAWord) {
    // ASCII is skipped a word at a time: a bad or multi-byte sequence must be judged the same
    // wherever it falls, inside a word, across two, or in the tail after the last whole word.
    const std::pair<std::string, bool> pieces[] = {
        {"\xc3\xa9", true},           // é
        {"\xe2\x9c\x93", true},       // ✓
        {"\xf0\x9f\x98\x80", true},   // 😀
        {"\xff", false},              // never in UTF-8
        {"\x80", false},              // a lone continuation byte
        {"\xc3", false},              // cut short
        {"\xc3(", false},             // continuation missing
        {"\xc0\xaf", false},          // overlong "/"
        {"\xed\xa0\x80", false},      // a surrogate
        {"\xf4\x90\x80\x80", false},  // past U+10FFFF
    };
    for (const auto& [piece, valid] : pieces) {
        for (std::size_t before = 0; before <= 17; ++before) {
            for (const std::size_t after : {0, 1, 9}) {
                const std::string text = std::string(before, 'a') + piece + std::string(after, 'b');
                EXPECT_EQ(isValidUtf8(text), valid) << before << " " << after;
            }
        }
    }
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8(std::string(64, 'x')));
}

// Escapes are found a word at a time too: every byte, at every place in a word, is written as
// nlohmann's dump writes it, and as ncdu writes names (0x7f escaped as well).
TEST(TextUtil, JsonStringsEscapeEveryByteWhereverItFalls) {
    using vantorra::appendJsonString;
    using vantorra::JsonEscapes;
    for (int c = 1; c < 0x80; ++c) {
        const std::string piece(1, static_cast<char>(c));
        for (std::size_t before = 0; before <= 9; ++before) {
            const std::string text = std::string(before, 'a') + piece + "tail1234";
            std::string ours;
            appendJsonString(ours, text);
            EXPECT_EQ(ours, nlohmann::json(text).dump()) << c << " " << before;
            std::string ncdu;
            appendJsonString(ncdu, text, JsonEscapes::controlsAndDelete);
            const std::string want =
                c == 0x7f ? "\"" + std::string(before, 'a') + "\\u007ftail1234\"" : ours;
            EXPECT_EQ(ncdu, want) << c << " " << before;
        }
    }
    std::string bytes;  // not UTF-8: kept as it is
    appendJsonString(bytes, "\xff\xfe/x");
    EXPECT_EQ(bytes, "\"\xff\xfe/x\"");
}
