#include "util/text_util.h"

#include <gtest/gtest.h>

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
