#include "cli/package_option.hpp"

#include <filesystem>
#include <system_error>

#include "cli/commands.hpp"
#include "base/install_paths.hpp"
#include "base/message_text.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

std::string package_folder(const std::string& given) {
    std::error_code ec;
    if (!given.empty()) {
        if (!fs::exists(given, ec)) {
            throw cli_failure(exit_bad_input,
                              "package folder '" + message_text(given) + "' does not exist");
        }
        if (!fs::is_directory(given, ec)) {
            throw cli_failure(exit_bad_input,
                              "--package '" + message_text(given) + "' is not a folder");
        }
        return fs::absolute(given, ec).string();
    }
    const tandrel::found_path package = tandrel::find_package(tandrel::program_folder());
    if (!package) {
        throw cli_failure(exit_predictor, "no predictor package: looked in " + package.places() +
                                              " (give its folder with --package)");
    }
    return package.path.string();
}

}  // namespace tandrel::cli
