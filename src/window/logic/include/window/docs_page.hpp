#pragma once
/// Where the program's own documentation page is, for "About" and "Visit us".

#include <QString>
#include <QStringList>

namespace tandrel::window {

/// The guide's page docs/index.html beside the executable in `program_folder`, else the one
/// installed with the program (../share/doc/tandrel/index.html, also in a build tree): the
/// first that exists.
struct docs_page {
    QString path;          ///< clean and absolute; the first place looked at when none exists
    bool found = false;    ///< whether `path` is a file
    QStringList searched;  ///< every place looked at, clean and absolute
};

/// Looks for the page as described above. Reads the file system.
docs_page find_docs_page(const QString& program_folder);

}  // namespace tandrel::window
