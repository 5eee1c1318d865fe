#include "services/names.h"

#include <gtest/gtest.h>

TEST(NamesEqual, FoldsAsciiAndCyrillicWholeNamesOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    } const cases[] = {
        // clang-format off
        {"#include", "#INCLUDE", true},
        {"Menu", "menu", true},
        {"/#def", "/#define", false},       // no prefix matching
        {"\xC0\xC1\xDF", "\xE0\xE1\xFF", true},  // А Б Я / а б я
        {"\xA8", "\xB8", true},             // Ё / ё
        {"\xA8", "\xE5", false},            // Ё is not е
        {"\xD7", "\xF7", true},
        {"a\xFF", "A\xDF", true},
        {"", "", true},
        {"x", "", false},
        {"[", "{", false},                  // 0x5B and 0x7B differ by 0x20 but are not letters
        // clang-format on
    };
    for (const Case& c : cases) EXPECT_EQ(NamesEqual(c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

TEST(FoldCase, EveryByteValue)
{
    for (int c = 0; c < 256; ++c) {
        int expected = c;
        if (c >= 'A' && c <= 'Z') expected = c + ('a' - 'A');
        if (c >= 0xC0 && c <= 0xDF) expected = c + 0x20;
        if (c == 0xA8) expected = 0xB8;
        EXPECT_EQ(FoldCase(static_cast<unsigned char>(c)), expected) << "byte " << c;
    }
}
