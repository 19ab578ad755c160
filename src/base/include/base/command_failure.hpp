#pragma once
/// How a command ends when something a user can cause goes wrong: an exit status and a
/// message. Libraries that run whole commands (the scan, the model choice) throw it, so that
/// every front end reports the same status for the same fault.

#include <stdexcept>
#include <string>

namespace tandrel {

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
class command_failure : public std::runtime_error {
  public:
    command_failure(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int status() const { return status_; }

  private:
    int status_;
};

}  // namespace tandrel
