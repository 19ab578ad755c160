#include "cli/temporary_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "cli/commands.hpp"
#include "cli/interrupt_guard.hpp"

namespace tandrel::cli {

temporary_folder::temporary_folder(const std::string& prefix) {
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    if (ec) throw cli_failure(exit_bad_input, "no temporary folder: " + ec.message());
    const std::string pattern = (base / (prefix + "XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {  // mode 0700: nobody else sees the files
        throw cli_failure(exit_bad_input, "cannot create a folder in '" + base.string() +
                                              "': " + std::strerror(errno));
    }
    path_ = name.data();
    interrupt_guard::note_temporary_files();
}

temporary_folder::~temporary_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // best effort: a destructor reports nothing
}

}  // namespace tandrel::cli
