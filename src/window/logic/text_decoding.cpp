/*
 * Turns raw file bytes into UTF-16 text in two steps: the leading mark picks an encoding and is
 * cut off, then one decoder per encoding family walks the rest from front to back. Byte order is a
 * flag to the UTF-16 and UTF-32 decoders, not a separate routine. Malformed input never stops the
 * work: each decoder puts U+FFFD in its place and moves on, so a result always comes back. No
 * state outlives a call.
 */
#include "window/text_decoding.hpp"

#include <cstdint>

namespace tandrel::window {

namespace {
constexpr char32_t replacement = 0xFFFD;

enum class encoding { utf8, utf16le, utf16be, utf32le, utf32be };

std::uint8_t byte_at(std::string_view s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

bool starts_with(std::string_view s, std::initializer_list<std::uint8_t> mark) {
    if (s.size() < mark.size()) return false;
    std::size_t i = 0;
    for (const std::uint8_t b : mark) {
        if (byte_at(s, i++) != b) return false;
    }
    return true;
}

// The UTF-32 marks are tested before the UTF-16 ones: FF FE 00 00 also starts with FF FE.
encoding sniff(std::string_view& bytes) {
    struct mark {
        std::initializer_list<std::uint8_t> bytes;
        encoding enc;
    };
    const mark marks[] = {{{0xEF, 0xBB, 0xBF}, encoding::utf8},
                          {{0xFF, 0xFE, 0x00, 0x00}, encoding::utf32le},
                          {{0x00, 0x00, 0xFE, 0xFF}, encoding::utf32be},
                          {{0xFF, 0xFE}, encoding::utf16le},
                          {{0xFE, 0xFF}, encoding::utf16be}};
    for (const mark& m : marks) {
        if (starts_with(bytes, m.bytes)) {
            // Shortens the caller's view too, since it is passed by reference; the decoders
            // therefore never see the mark.
            bytes.remove_prefix(m.bytes.size());
            return m.enc;
        }
    }
    // Without a mark the view is untouched, and empty input also ends here.
    return encoding::utf8;
}

// QString holds UTF-16 units, so a code point from 0x10000 up takes two: U+1F600 becomes D83D
// DE00. Callers pass only valid code points or the replacement.
void append(QString& out, char32_t c) {
    if (c < 0x10000) {
        out.append(QChar(static_cast<char16_t>(c)));
    } else {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    }
}

// Well-formed UTF-8 as in the Unicode standard's table 3-7; an ill-formed sequence is
// replaced by one U+FFFD per maximal subpart of a well-formed sequence.
QString decode_utf8(std::string_view s) {
    QString out;
    // One unit per byte is enough: even a four-byte sequence gives only two units, and a bad byte
    // gives one.
    out.reserve(static_cast<qsizetype>(s.size()));
    std::size_t i = 0;
    while (i < s.size()) {
        const std::uint8_t b0 = byte_at(s, i);
        if (b0 < 0x80) {
            out.append(QChar(static_cast<char16_t>(b0)));
            ++i;
            continue;
        }
        int length = 0;
        // Only the second byte's range depends on the lead byte. The narrowed ranges reject
        // overlong forms, surrogates and values past the Unicode limit before the code point is
        // put together.
        std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
        char32_t c = 0;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            length = 2, c = b0 & 0x1Fu;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            length = 3, c = b0 & 0x0Fu;
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            length = 4, c = b0 & 0x07u;
            if (b0 == 0xF0) low = 0x90;
            if (b0 == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            // Continuation bytes 80 to BF, C0, C1 and F5 to FF cannot start a sequence, so each is
            // replaced alone.
            out.append(QChar(static_cast<char16_t>(replacement)));
            ++i;
            continue;
        }
        int taken = 1;
        // Each accepted byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. The loop stops at the
        // end of input or at the first byte out of range, without counting that byte in `taken`.
        for (; taken < length && i + static_cast<std::size_t>(taken) < s.size(); ++taken) {
            const std::uint8_t b = byte_at(s, i + static_cast<std::size_t>(taken));
            const std::uint8_t lo = taken == 1 ? low : 0x80;
            const std::uint8_t hi = taken == 1 ? high : 0xBF;
            if (b < lo || b > hi) break;
            c = (c << 6) | (b & 0x3Fu);
        }
        append(out, taken == length ? c : replacement);
        // Skips only the accepted bytes, so the one that broke the sequence is read again as a
        // possible start: E2 82 41 gives U+FFFD and then "A". As `taken` is at least 1, the loop
        // always advances.
        i += static_cast<std::size_t>(taken);
    }
    return out;
}

QString decode_utf16(std::string_view s, bool little_endian) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size() / 2 + 1));
    const auto unit = [&](std::size_t i) {
        const auto a = byte_at(s, i), b = byte_at(s, i + 1);
        return static_cast<char16_t>(little_endian ? (b << 8 | a) : (a << 8 | b));
    };
    std::size_t i = 0;
    for (; i + 1 < s.size(); i += 2) {
        const char16_t u = unit(i);
        // The bound i + 3 makes sure that the second unit is complete before it is read. When the
        // pair does not match, only the first unit is replaced and the next is judged on its own.
        if (QChar::isHighSurrogate(u) && i + 3 < s.size() && QChar::isLowSurrogate(unit(i + 2))) {
            out.append(QChar(u));
            out.append(QChar(unit(i + 2)));
            i += 2;
        } else if (QChar::isSurrogate(u)) {
            out.append(QChar(static_cast<char16_t>(replacement)));  // unpaired half
        } else {
            out.append(QChar(u));
        }
    }
    if (i < s.size()) out.append(QChar(static_cast<char16_t>(replacement)));  // odd last byte
    return out;
}

QString decode_utf32(std::string_view s, bool little_endian) {
    QString out;
    out.reserve(static_cast<qsizetype>(s.size() / 4 + 1));
    std::size_t i = 0;
    for (; i + 3 < s.size(); i += 4) {
        char32_t c = 0;
        for (int k = 0; k < 4; ++k) {
            // Bytes are taken from the most significant down, so little-endian input is read
            // backwards: 00 F6 01 00 gives 0x1F600.
            const std::size_t at = little_endian ? i + 3 - static_cast<std::size_t>(k)
                                                 : i + static_cast<std::size_t>(k);
            c = (c << 8) | byte_at(s, at);
        }
        const bool valid = c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        append(out, valid ? c : replacement);
    }
    if (i < s.size()) out.append(QChar(static_cast<char16_t>(replacement)));  // cut-off unit
    return out;
}
}  // namespace

QString decode_text(std::string_view bytes) {
    // The mark must be stripped before a decoder gets `bytes`; the switch condition does this
    // before a case runs.
    switch (sniff(bytes)) {
        case encoding::utf16le:
            return decode_utf16(bytes, true);
        case encoding::utf16be:
            return decode_utf16(bytes, false);
        case encoding::utf32le:
            return decode_utf32(bytes, true);
        case encoding::utf32be:
            return decode_utf32(bytes, false);
        case encoding::utf8:
            break;
    }
    return decode_utf8(bytes);
}

}  // namespace tandrel::window
