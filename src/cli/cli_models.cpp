// Placeholder: the 'models' command is being written.
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tandrel::cli {
void add_models_command(CLI::App&) {}
}  // namespace tandrel::cli
