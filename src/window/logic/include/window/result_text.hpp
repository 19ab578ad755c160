#pragma once
/// The result text of a prediction: "The result is:" then one line "name,P" or "name,N" per
/// sequence, every line ending in `newline`.

#include <cstdint>
#include <vector>

#include <QString>
#include <QStringList>

namespace tandrel::window {

/// Label 0 reads ",N" (no origin), any other label ",P". Throws std::invalid_argument when
/// the two lists differ in length. Pure, thread-safe.
QString result_text(const QStringList& names, const std::vector<std::int32_t>& labels,
                    const QString& newline = "\n");

}  // namespace tandrel::window
