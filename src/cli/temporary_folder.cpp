/*
 * Creates a uniquely named folder and ties its lifetime to an object. The constructor settles the
 * base folder first, then creates the new one and registers its path; the destructor removes the
 * folder before it withdraws that path.
 */
#include "cli/temporary_folder.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

#include "base/atomic_file.hpp"
#include "cli/commands.hpp"
#include "cli/interrupt_guard.hpp"
#include "base/message_text.hpp"

namespace tandrel::cli {

namespace {
// $TMPDIR when set, else /tmp; a TMPDIR that cannot be used is named, not replaced.
std::filesystem::path temporary_base() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir == nullptr) return "/tmp";
    const std::string dir = tmpdir;
    const std::string shown = "TMPDIR '" + message_text(dir) + "'";
    if (dir.empty()) {
        throw cli_failure(exit_bad_input,
                          "TMPDIR is set but empty; set it to a folder for "
                          "temporary files, or unset it to use /tmp");
    }
    // A relative path would point elsewhere after a change of working directory.
    if (dir.front() != '/') {
        throw cli_failure(exit_bad_input, shown + " is not an absolute path");
    }
    // Passing `ec` selects the overloads that do not throw, so a failed lookup ends in one of the
    // messages below.
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) {
        throw cli_failure(exit_bad_input, shown + " does not exist");
    }
    if (!std::filesystem::is_directory(dir, ec)) {
        throw cli_failure(exit_bad_input, shown + " is not a folder");
    }
    return dir;
}
}  // namespace

temporary_folder::temporary_folder(const std::string& prefix) {
    const auto base = temporary_base();
    const std::string pattern = (base / (prefix + "XXXXXX")).string();
    // mkdtemp writes the final name over the six X characters, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {  // mode 0700: nobody else sees the files
        throw cli_failure(exit_bad_input, "cannot create a temporary folder in '" +
                                              message_text(base.string()) +
                                              "': " + std::strerror(errno));
    }
    // Registered only after mkdtemp succeeds, so a folder that was never made is never noted.
    path_ = name.data();
    note_temporary_path(path_);
    interrupt_guard::note_temporary_files();
}

temporary_folder::~temporary_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // best effort: a destructor reports nothing
    forget_temporary_path(path_);
}

}  // namespace tandrel::cli
