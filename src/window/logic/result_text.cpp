/*
 * Builds one line per name under a fixed heading, each line ended by the caller's newline; unequal
 * counts throw before any text is built.
 */
#include "window/result_text.hpp"

#include <stdexcept>

namespace tandrel::window {

QString result_text(const QStringList& names, const std::vector<std::int32_t>& labels,
                    const QString& newline) {
    if (static_cast<std::size_t>(names.size()) != labels.size()) {
        throw std::invalid_argument("result_text: one label per name is needed");
    }
    QString text = "The result is:" + newline;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // Only label 0 gives N; names a, b with labels 1, 0 give "a,P" and "b,N".
        text += names[static_cast<qsizetype>(i)] + (labels[i] == 0 ? ",N" : ",P") + newline;
    }
    return text;
}

}  // namespace tandrel::window
