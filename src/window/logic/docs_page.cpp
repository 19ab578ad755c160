/*
 * Turns the places reported by the shared guide lookup into clean absolute Qt paths, keeping their
 * order, so that a caller can open the page or list where it was sought.
 */
#include "window/docs_page.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/install_paths.hpp"

namespace tandrel::window {

docs_page find_docs_page(const QString& program_folder) {
    const auto clean = [](const std::filesystem::path& place) {
        return QFileInfo(QDir::cleanPath(QFile::decodeName(place.c_str()))).absoluteFilePath();
    };
    const tandrel::found_path guide =
        tandrel::find_guide(QFile::encodeName(program_folder).toStdString());
    docs_page page;
    for (const auto& place : guide.tried) page.searched.push_back(clean(place));
    page.found = static_cast<bool>(guide);
    // `value(0)` gives an empty string if no place was tried.
    page.path = page.found ? clean(guide.path) : page.searched.value(0);
    return page;
}

}  // namespace tandrel::window
