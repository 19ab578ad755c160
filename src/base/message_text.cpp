/*
 * Makes text fit for one line of a message by cutting it to a limit and escaping control bytes;
 * warning_line turns line breaks into spaces first, then leaves the escaping to message_text.
 */
#include "base/message_text.hpp"

#include <cstdio>

namespace tandrel {

std::string message_text(std::string_view text, std::size_t limit) {
    std::size_t keep = text.size();
    if (keep > limit) {
        // With limit 4 and "abc" followed by a two-byte letter, byte 4 is a continuation byte, so
        // keep drops to 3 and the letter goes whole.
        keep = limit;
        // Not inside a UTF-8 sequence: back up over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string out;
    out.reserve(keep + 16);
    for (std::size_t i = 0; i < keep; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes from 0x80 up pass unchanged, which keeps UTF-8 letters readable.
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
            continue;
        }
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\x%02x", c);
                out += esc;
            }
        }
    }
    if (keep < text.size()) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

std::string warning_line(std::string_view warning) {
    std::string one_line;
    one_line.reserve(warning.size());
    for (std::size_t i = 0; i < warning.size(); ++i) {
        // Drops the CR of a CR LF pair, so that the pair becomes one space and not two.
        if (warning[i] == '\r' && i + 1 < warning.size() && warning[i + 1] == '\n') continue;
        one_line += warning[i] == '\n' ? ' ' : warning[i];
    }
    std::string line = message_text(one_line, std::string::npos);
    // Searching back from position 0 tests the start of the line only.
    if (line.empty() || line.rfind("warning", 0) == 0) return line;
    return "warning: " + line;
}

}  // namespace tandrel
