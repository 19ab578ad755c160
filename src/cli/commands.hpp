#pragma once
/// The subcommands of `tandrel`. Each adds itself to the application; its callback runs the
/// command and throws `cli_failure` to end the program with a message and an exit status.

#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace tandrel::cli {

/// Exit statuses of `tandrel`.
enum exit_status : int {
    exit_ok = 0,
    exit_usage = 1,          ///< bad options (CLI11)
    exit_bad_input = 2,      ///< unreadable or invalid input, an output that cannot be written
    exit_predictor = 3,      ///< the predictor module failed
    exit_closed_pipe = 141,  ///< standard output closed by its reader (128 + SIGPIPE)
};

/// Ends a command: `what()` goes to standard error prefixed with "tandrel: " (nothing when
/// it is empty).
class cli_failure : public std::runtime_error {
  public:
    cli_failure(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

void add_features_command(CLI::App& app);
void add_pseknc_command(CLI::App& app);
void add_predict_command(CLI::App& app);
void add_scan_command(CLI::App& app);
void add_train_command(CLI::App& app);
void add_models_command(CLI::App& app);
void add_sequence_features_command(CLI::App& app);
void add_report_command(CLI::App& app);

}  // namespace tandrel::cli
