#include "window/stand_in_note.hpp"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "base/domain.hpp"

namespace tandrel::window {

namespace {
constexpr qint64 max_model_bytes = 8 << 20;
}  // namespace

QString stand_in_note(const QString& package_dir, int species) {
    if (species < 0 || species >= tandrel::domain::species_count) return {};
    const std::string_view stem = tandrel::domain::model_stems[static_cast<std::size_t>(species)];
    QFile file(package_dir + "/models/" +
               QString::fromUtf8(stem.data(), static_cast<qsizetype>(stem.size())) + ".json");
    if (file.size() > max_model_bytes || !file.open(QIODevice::ReadOnly)) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(max_model_bytes));
    const QJsonObject model = doc.object();
    if (!model.value("validated").isBool() || model.value("validated").toBool()) return {};
    const QString trained =
        model.value("provenance").toObject().value("trained_on_species").toString();
    return trained.isEmpty()
               ? QStringLiteral("Not validated for this species")
               : "Answered by the " + trained + " models: not validated for this species";
}

}  // namespace tandrel::window
