// User text in messages: nothing reaches the terminal raw, and a cut never splits a
// character.
#include <gtest/gtest.h>

#include <string>

#include "base/message_text.hpp"

namespace {

TEST(MessageText, EscapesControlsAndCutsAtCharacterBoundaries) {
    struct text_case {
        std::string in;
        std::size_t limit;
        std::string out;
    };
    const text_case cases[] = {
        {"chrIV ARS416", 120, "chrIV ARS416"},
        {"a\x1b[2Jb\a\x7f", 120, "a\\x1b[2Jb\\x07\\x7f"},
        {"line\r\nnext\tcol", 120, "line\\r\\nnext\\tcol"},
        {"abcdef", 3, "abc...(6 bytes)"},
        // "é" is two bytes: a cut after its first byte keeps it whole out.
        {"ab\xc3\xa9z", 3, "ab...(5 bytes)"},
        {"ab\xc3\xa9z", 4, "ab\xc3\xa9...(5 bytes)"},
        {"", 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(tandrel::message_text(c.in, c.limit), c.out);
    }
}

// A model's warning comes from a file or a module anyone can write: one line, no control
// character raw, the word "warning" once.
TEST(MessageText, WarningLinesAreOneEscapedLine) {
    struct warning_case {
        std::string in, out;
    };
    const warning_case cases[] = {
        {"", ""},
        {"warning: not validated", "warning: not validated"},
        {"not validated", "warning: not validated"},
        {"two\nlines\r\nthree", "warning: two lines three"},
        {"warning: \x1b[31mred\rover", "warning: \\x1b[31mred\\rover"},
        {std::string(300, 'w'), "warning: " + std::string(300, 'w')},  // never cut
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(tandrel::warning_line(c.in), c.out);
    }
}

}  // namespace
