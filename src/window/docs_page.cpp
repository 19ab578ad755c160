/*
 * Tests two fixed places in order and returns the first that is a file.
 */
#include "window/docs_page.hpp"

#include <QDir>
#include <QFileInfo>

namespace tandrel::window {

QString docs_page_path(const QString& program_folder) {
    const QString beside = QDir::cleanPath(program_folder + "/docs/index.html");
    const QString build_tree = QDir::cleanPath(program_folder + "/../../docs/index.html");
    for (const QString& candidate : {beside, build_tree}) {
        if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).absoluteFilePath();
    }
    // Reached when neither is a file, so the returned path may not open.
    return QFileInfo(beside).absoluteFilePath();
}

}  // namespace tandrel::window
