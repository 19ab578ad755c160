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

}  // namespace
