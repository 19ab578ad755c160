#include "window/stand_in_note.hpp"

#include <string>

#include "base/message_text.hpp"

namespace tandrel::window {

QString stand_in_note(std::string_view warning) {
    std::string line = warning_line(warning);
    // The note sits under the species list, which says what it is about: no "warning:".
    constexpr std::string_view word = "warning:";
    if (line.rfind(word, 0) == 0) line.erase(0, word.size());
    const auto first = line.find_first_not_of(' ');
    line.erase(0, first == std::string::npos ? line.size() : first);
    if (!line.empty() && line[0] >= 'a' && line[0] <= 'z')
        line[0] = static_cast<char>(line[0] - 'a' + 'A');
    return QString::fromStdString(line);
}

}  // namespace tandrel::window
