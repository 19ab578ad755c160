#pragma once
/// The --package option of the commands that use the predictor module.

#include <string>

namespace tandrel::cli {

/// The predictor package folder: `given` (--package) when not empty, made absolute; else
/// "./package" when the working directory has one; else the package installed with this
/// program (see tandrel::find_package). Throws cli_failure: exit_bad_input when
/// `given` is not a folder, exit_predictor naming every place looked at when there is no
/// package at all. Reads the file system.
std::string package_folder(const std::string& given);

}  // namespace tandrel::cli
