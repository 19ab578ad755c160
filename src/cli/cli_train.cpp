// Placeholder: the 'train' command is being written.
#include <CLI/CLI.hpp>

#include "cli/commands.hpp"

namespace tandrel::cli {
void add_train_command(CLI::App&) {}
}  // namespace tandrel::cli
