#pragma once
/// Where the programs find what is installed with them: the predictor package, the training
/// tools and the guide. An installed tree and a build tree have the same layout
/// (bin/tandrel beside share/tandrel/package, share/doc/tandrel/index.html), so one rule
/// serves both and no program holds a path of the tree it was built in.

#include <filesystem>
#include <string>
#include <vector>

namespace tandrel {

/// The folder that holds the running program (/proc/self/exe, links resolved), or an empty
/// path when it cannot be read. Thread-safe.
std::filesystem::path program_folder();

/// The outcome of looking for a folder or file in several places.
struct found_path {
    std::filesystem::path path;                ///< the first place that has it; empty: none
    std::vector<std::filesystem::path> tried;  ///< every place looked at, in order

    explicit operator bool() const { return !path.empty(); }
    /// The places tried, for a message: "./package and /opt/tandrel/share/tandrel/package".
    std::string places() const;
};

/// The predictor package installed with the program (the build tree has the same layout):
/// `program_folder`/../share/tandrel/package. Never a folder of the working directory, whose
/// code would run with the user's rights wherever the program is started. An empty
/// `program_folder` finds nothing. Reads the file system.
found_path find_package(const std::filesystem::path& program_folder);

/// The window's predictor package: "package" beside the program (the window's search path
/// "./package", seen from the program's folder as a double-clicked program sees it), else
/// the installed one (find_package). Reads the file system.
found_path find_window_package(const std::filesystem::path& program_folder);

/// The training tools (train_model.py and its modules) installed with the program:
/// `program_folder`/../share/tandrel/tools. Reads the file system.
found_path find_training_tools(const std::filesystem::path& program_folder);

/// The genome viewer igv.js of the origin map pages (igv.min.js, LICENSE, package.json),
/// installed with the program: `program_folder`/../share/tandrel/igv. Reads the file system.
found_path find_genome_viewer(const std::filesystem::path& program_folder);

/// The guide's start page: docs/index.html beside the program (an unpacked copy), else the
/// installed guide `program_folder`/../share/doc/tandrel/index.html. Reads the file system.
found_path find_guide(const std::filesystem::path& program_folder);

}  // namespace tandrel
