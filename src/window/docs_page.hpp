#pragma once
/// Where the program's own documentation page is, for "About" and "Visit us".

#include <QString>

namespace tandrel::window {

/// The page docs/index.html beside the executable in `program_folder`, or, in a build tree
/// (build/bin), the source tree's docs/index.html two folders up: the first that exists,
/// else the one beside the executable. A clean absolute path. Reads the file system.
QString docs_page_path(const QString& program_folder);

}  // namespace tandrel::window
