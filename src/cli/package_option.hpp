#pragma once
/// The --package option of the commands that use the predictor module.

#include <string>

namespace tandrel::cli {

/// The environment variable naming a predictor package when --package does not.
inline constexpr const char* package_variable = "TANDREL_PACKAGE";

/// What --help says of the default package.
inline constexpr const char* package_default_help =
    "default: $TANDREL_PACKAGE, else the package installed with this program; never "
    "./package of the working folder";

/// The predictor package folder: `option` (--package) when not empty, else the folder named
/// by TANDREL_PACKAGE when set and not empty, made absolute; else the package installed with
/// this program (see tandrel::find_package). A ./package in the working folder is never
/// used unless named. Throws cli_failure: exit_bad_input when the named folder is not a
/// folder, exit_predictor naming every place looked at when there is no package at all.
/// Reads the file system and the environment.
std::string package_folder(const std::string& option);

}  // namespace tandrel::cli
