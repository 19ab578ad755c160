#pragma once
/// The subcommands of `tandrel`. Each adds itself to the application; its callback runs the
/// command and throws `cli_failure` to end the program with a message and an exit status.

#include <string>

#include "base/command_failure.hpp"

namespace CLI {
class App;
}

namespace tandrel::cli {

using cli_failure = command_failure;  ///< the commands' name for it

void add_features_command(CLI::App& app);
void add_pseknc_command(CLI::App& app);
void add_predict_command(CLI::App& app);
void add_scan_command(CLI::App& app);
void add_train_command(CLI::App& app);
void add_models_command(CLI::App& app);
void add_sequence_features_command(CLI::App& app);
void add_report_command(CLI::App& app);

}  // namespace tandrel::cli
