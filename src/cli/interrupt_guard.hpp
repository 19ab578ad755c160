#pragma once
/// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP into an orderly end, so that temporary files and
/// half-written outputs are removed by the usual unwinding. A second signal ends the process
/// at once. One guard at a time; install it on the main thread.

#include <csignal>

namespace tandrel::cli {

class interrupt_guard {
  public:
    interrupt_guard();
    ~interrupt_guard();
    interrupt_guard(const interrupt_guard&) = delete;
    interrupt_guard& operator=(const interrupt_guard&) = delete;

    /// True once a signal has arrived.
    static bool interrupted();
    /// Throws cli_failure (status 128 + signal) once a signal has arrived.
    static void check();

  private:
    struct sigaction previous_[3] = {};
};

}  // namespace tandrel::cli
