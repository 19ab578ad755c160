/*
 * Reads the model file that belongs to a species index and words a note when that file says the
 * model is not validated. Whatever prevents a clear answer, such as an index out of range or a
 * file that cannot be opened, gives an empty string instead of an error.
 */
#include "window/species_note.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tandrel::window {

namespace {
const char* const model_files[] = {"s_pombe.json", "k_lactis.json", "s_cerevisiae.json",
                                   "p_pastoris.json"};
constexpr qint64 max_model_bytes = 8 << 20;
}  // namespace

QString species_note(const QString& package_dir, int species) {
    if (species < 0 || species >= static_cast<int>(std::size(model_files))) return {};
    QFile file(package_dir + "/models/" + model_files[species]);
    if (file.size() > max_model_bytes || !file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(max_model_bytes));
    const QJsonObject model = doc.object();
    // Only an explicit false leads to a note. Text that is not valid JSON gives an empty object,
    // whose missing value is not a bool, so it ends here too.
    if (!model.value("validated").isBool() || model.value("validated").toBool()) return {};
    const QString trained =
        model.value("provenance").toObject().value("trained_on_species").toString();
    return trained.isEmpty()
               ? QStringLiteral("Not validated for this species")
               : "Answered by the " + trained + " models: not validated for this species";
}

}  // namespace tandrel::window
