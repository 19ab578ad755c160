/*
 * Stages a run's feature files in a private folder that the constructor makes inside the target
 * folder. The run writes there, then calls publish, which renames each entry up into the target.
 * The destructor removes the stage in either case, so a run that fails before publish leaves no
 * files of its own behind.
 */
#include "cli/feature_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "base/atomic_file.hpp"
#include "cli/commands.hpp"
#include "cli/interrupt_guard.hpp"

namespace tandrel::cli {

staged_feature_files::staged_feature_files(const std::filesystem::path& dir) : dir_(dir) {
    // mkdtemp overwrites the six X's in this buffer with a unique suffix, so the string must be
    // writable and is read back afterwards as the real path.
    std::string name = (dir / ".tandrel-features-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
        throw cli_failure(exit_bad_input, "cannot write in the feature folder '" + dir.string() +
                                              "': " + std::strerror(errno));
    }
    stage_ = name;
    note_temporary_path(stage_);
    interrupt_guard::note_temporary_files();
}

staged_feature_files::~staged_feature_files() {
    std::error_code ec;
    // The error_code form reports failure without throwing, as a destructor running during
    // unwinding must.
    std::filesystem::remove_all(stage_, ec);
    forget_temporary_path(stage_);
}

void staged_feature_files::publish() const {
    std::error_code ec;
    // A stage that cannot be opened sets ec and gives an empty loop, hence the check after it.
    for (const auto& entry : std::filesystem::directory_iterator(stage_, ec)) {
        const auto target = dir_ / entry.path().filename();
        if (std::rename(entry.path().c_str(), target.c_str()) != 0) {
            throw cli_failure(exit_bad_input, "cannot move the feature file '" + target.string() +
                                                  "' into place: " + std::strerror(errno));
        }
    }
    if (ec) {
        throw cli_failure(exit_bad_input,
                          "cannot read the folder '" + stage_.string() + "': " + ec.message());
    }
}

}  // namespace tandrel::cli
