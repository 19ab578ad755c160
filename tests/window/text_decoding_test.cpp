// Reading a loaded file's bytes as text: byte-order marks and invalid bytes.
#include <gtest/gtest.h>

#include <string>

#include "features/example_text.hpp"
#include "window/text_decoding.hpp"

namespace tandrel::window {
namespace {

// The explicit length keeps embedded NUL characters; without it fromUtf16 would stop at the first
// one.
QString u16(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

struct decoding_case {
    const char* what;
    std::string bytes;
    QString text;
};

TEST(decode_text, marks_and_invalid_bytes) {
    using namespace std::string_literals;
    // Byte strings with NULs need the `s` suffix, or they would end at the first NUL. Some
    // literals are split because a hex escape swallows following hex digits: "\x80B" would be one
    // escape. The UTF-32 LE mark FF FE 00 00 begins with the UTF-16 LE mark FF FE, so the longer
    // one has to win. A cut-off but valid start such as E2 82 gives one U+FFFD, while bytes that
    // can never form a character, such as C0 AF, give one each.
    const decoding_case cases[] = {
        {"plain UTF-8 keeps line ends", "a\r\nb\nc\rd", "a\r\nb\nc\rd"},
        {"UTF-8 text", "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u16(u"é中\U0001F600")},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF>a\n", ">a\n"},
        {"UTF-16 LE", "\xFF\xFE>\0a\0\r\0\n\0\x3D\xD8\x00\xDE"s, u16(u">a\r\n\U0001F600")},
        {"UTF-16 BE", "\xFE\xFF\0>\0a\0\n\xD8\x3D\xDE\x00"s, u16(u">a\n\U0001F600")},
        {"UTF-32 LE", "\xFF\xFE\0\0>\0\0\0\n\0\0\0\x00\xF6\x01\0"s, u16(u">\n\U0001F600")},
        {"UTF-32 BE", "\0\0\xFE\xFF\0\0\0>\0\0\0\n\0\x01\xF6\x00"s, u16(u">\n\U0001F600")},
        {"no mark: NUL bytes stay UTF-8", "A\0B\0"s, u16(u"A\0B\0"s)},
        {"stray continuation byte",
         "A\x80"
         "B",
         u16(u"A\uFFFDB")},
        {"cut-off sequence at the end", "A\xE2\x82", u16(u"A\uFFFD")},
        {"cut-off sequence before ASCII",
         "\xE2\x82"
         "A",
         u16(u"\uFFFDA")},
        {"overlong form: one mark per byte", "\xC0\xAF", u16(u"\uFFFD\uFFFD")},
        {"overlong four-byte form", "\xF0\x80\x80\x80", u16(u"\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"encoded surrogate", "\xED\xA0\x80", u16(u"\uFFFD\uFFFD\uFFFD")},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u16(u"\uFFFD\uFFFD\uFFFD\uFFFD")},
        {"invalid lead byte",
         "\xFF"
         "A",
         u16(u"\uFFFDA")},
        {"UTF-16 unpaired surrogate",
         "\xFF\xFE\x00\xD8"
         "A\0"s,
         u16(u"\uFFFDA")},
        {"UTF-16 odd last byte",
         "\xFF\xFE"
         "A\0B"s,
         u16(u"A\uFFFD")},
        {"UTF-32 out of range", "\xFF\xFE\0\0\0\0\x11\0"s, u16(u"\uFFFD")},
        {"UTF-32 surrogate", "\0\0\xFE\xFF\0\0\xD8\0"s, u16(u"\uFFFD")},
        {"UTF-32 cut-off unit",
         "\xFF\xFE\0\0"
         "A\0\0\0B\0"s,
         u16(u"A\uFFFD")},
        {"only a mark", "\xFE\xFF", ""},
    };
    for (const decoding_case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decode_text(c.bytes), c.text);
    }
}

TEST(decode_text, utf16_file_reads_as_its_utf8_copy) {
    // The added tail brings in CR LF, a two-byte UTF-8 letter and a character outside the 16-bit
    // range.
    const QString text = QString::fromStdString(example_text("\n")) + u16(u"\r\n>é\U0001F600\n");
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    // Each code unit is split by shifts, so the host's byte order does not matter. é (00E9)
    // becomes E9 00 in `le` and 00 E9 in `be`; U+1F600 passes as two units, D83D and DE00.
    for (const char16_t unit : text.toStdU16String()) {
        le += static_cast<char>(unit & 0xFF), le += static_cast<char>(unit >> 8);
        be += static_cast<char>(unit >> 8), be += static_cast<char>(unit & 0xFF);
    }
    const std::string utf8 = text.toStdString();
    // This copy has no mark, so it takes the UTF-8 path, while the other two are recognised by
    // theirs.
    EXPECT_EQ(decode_text(utf8), text);
    EXPECT_EQ(decode_text(le), text);
    EXPECT_EQ(decode_text(be), text);
}

}  // namespace
}  // namespace tandrel::window
