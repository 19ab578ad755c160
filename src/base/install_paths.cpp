/*
 * Locates installed folders and files by listing candidate paths built from the program's folder
 * and taking the first that exists with the wanted type. Each find function makes its list with
 * the help of installed, then first_existing tests the places in order. With an empty program
 * folder the list is empty, so nothing is tried or found.
 */
#include "base/install_paths.hpp"

#include <system_error>

namespace fs = std::filesystem;

namespace tandrel {

namespace {

enum class kind { folder, file };

found_path first_existing(std::vector<fs::path> places, kind wanted) {
    found_path result;
    for (fs::path& place : places) {
        std::error_code ec;
        // The error_code overloads return false on failure instead of throwing, so a place that
        // cannot be examined counts as absent and the search goes on.
        const bool there =
            wanted == kind::folder ? fs::is_directory(place, ec) : fs::is_regular_file(place, ec);
        // Copied before the move below, so that tried also holds the place that was found.
        result.tried.push_back(place);
        if (there) {
            result.path = std::move(place);
            break;
        }
    }
    return result;
}

// The installed place `relative` (set at configure time from the install directories) seen
// from the program's folder; nothing when the program's folder is unknown.
std::vector<fs::path> installed(const fs::path& program_folder, const char* relative,
                                const char* file = nullptr) {
    if (program_folder.empty()) return {};
    // Works on the path's text alone: /opt/x/bin with ../share/y gives /opt/x/share/y.
    fs::path place = (program_folder / relative).lexically_normal();
    if (file) place /= file;
    return {place};
}

}  // namespace

fs::path program_folder() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
}

std::string found_path::places() const {
    std::string text;
    for (std::size_t i = 0; i < tried.size(); ++i) {
        // Three places read "a, b and c": only the last one gets the "and".
        if (i > 0) text += i + 1 == tried.size() ? " and " : ", ";
        text += tried[i].string();
    }
    return text;
}

found_path find_package(const fs::path& program_folder) {
    return first_existing(installed(program_folder, TANDREL_PACKAGE_FROM_BIN), kind::folder);
}

found_path find_window_package(const fs::path& program_folder) {
    std::vector<fs::path> places;
    // Without this check an empty folder would give the relative path "package", looked up in the
    // working directory.
    if (!program_folder.empty()) places.push_back(program_folder / "package");
    for (fs::path& p : installed(program_folder, TANDREL_PACKAGE_FROM_BIN)) {
        places.push_back(std::move(p));
    }
    return first_existing(std::move(places), kind::folder);
}

found_path find_training_tools(const fs::path& program_folder) {
    return first_existing(installed(program_folder, TANDREL_TOOLS_FROM_BIN), kind::folder);
}

found_path find_genome_viewer(const fs::path& program_folder) {
    return first_existing(installed(program_folder, TANDREL_VIEWER_FROM_BIN), kind::folder);
}

found_path find_guide(const fs::path& program_folder) {
    std::vector<fs::path> places;
    if (!program_folder.empty()) places.push_back(program_folder / "docs" / "index.html");
    for (fs::path& p : installed(program_folder, TANDREL_GUIDE_FROM_BIN, "index.html")) {
        places.push_back(std::move(p));
    }
    return first_existing(std::move(places), kind::file);
}

}  // namespace tandrel
