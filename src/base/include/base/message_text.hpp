#pragma once
/// User text (record names, file names) as it may appear in a message on a terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace tandrel {

/// Names longer than this are cut in messages (a name is for recognising the record).
inline constexpr std::size_t message_name_limit = 120;

/// `text` safe for a one-line message: control characters (ESC, BEL, CR, LF, ...) and DEL
/// written as escapes ("\x1b", "\r"), so that no name can move the cursor, recolour the
/// terminal or break the line; text longer than `limit` bytes cut at a character boundary,
/// with "...(N bytes)" behind. Pure.
std::string message_text(std::string_view text, std::size_t limit = message_name_limit);

/// A model's warning as one line of a message, as every command prints it: its line breaks
/// (LF, CR LF) read as spaces, every other control character escaped by `message_text`
/// (a lone CR too, which would otherwise overwrite the line), never cut; "warning: " in front
/// unless the text says "warning" first itself. "" for an empty warning. Pure.
std::string warning_line(std::string_view warning);

}  // namespace tandrel
