#pragma once
/// Decoding of a text file that "Load file" reads into the input box.

#include <string_view>

#include <QString>

namespace tandrel::window {

/// The text of a file's bytes: UTF-8, unless the bytes begin with the byte-order mark of
/// UTF-8, UTF-16 (LE or BE) or UTF-32 (LE or BE), which then sets the encoding and is
/// dropped. Bytes that are not valid in the encoding become U+FFFD (one per maximal
/// invalid subpart, as Unicode recommends); line ends and every other character are kept.
/// Pure, thread-safe.
QString decode_text(std::string_view bytes);

}  // namespace tandrel::window
