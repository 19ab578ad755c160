/*
 * Finds the predictor package folder from the option, then the environment variable, then the
 * search based on the program's own folder. A folder named by the user is final: if it is unusable
 * the command fails and does not fall back to the installed package.
 */
#include "cli/package_option.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/commands.hpp"
#include "base/install_paths.hpp"
#include "base/message_text.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

std::string package_folder(const std::string& option) {
    std::error_code ec;
    const char* variable = std::getenv(package_variable);
    const bool from_option = !option.empty();
    // An empty option counts as not given: "" with the variable set to "/opt/p" yields "/opt/p",
    // and an unset variable is treated like an empty one.
    const std::string given = from_option ? option : variable != nullptr ? variable : "";
    const std::string named = from_option ? "--package" : package_variable;
    if (!given.empty()) {
        // With ec these checks return false on a file system error instead of throwing, so the
        // user gets one of the messages below.
        if (!fs::exists(given, ec)) {
            throw cli_failure(exit_bad_input, "package folder '" + message_text(given) + "' (" +
                                                  named + ") does not exist");
        }
        if (!fs::is_directory(given, ec)) {
            throw cli_failure(exit_bad_input,
                              named + " '" + message_text(given) + "' is not a folder");
        }
        // A relative name is resolved against the current working folder now, so the result still
        // holds if that folder changes later.
        return fs::absolute(given, ec).string();
    }
    const tandrel::found_path package = tandrel::find_package(tandrel::program_folder());
    if (!package) {
        throw cli_failure(exit_predictor, "no predictor package: looked in " + package.places() +
                                              " (give its folder with --package or " +
                                              package_variable + ")");
    }
    return package.path.string();
}

}  // namespace tandrel::cli
