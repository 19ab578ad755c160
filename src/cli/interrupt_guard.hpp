#pragma once
/// Turns Ctrl-C (SIGINT), SIGTERM and SIGHUP into an orderly end, so that temporary files and
/// half-written outputs are removed by the usual unwinding.
///
/// A signal only sets a flag, which the command reads between records, vectors and module
/// calls (`check`); a blocking read or sleep on the main thread returns early. Further
/// signals during the clean-up are recorded and wait for it (`timeout` sends two: to the
/// process, then to its group); only a third one ends the process at once. A signal that was
/// ignored when the guard was made (nohup, a background job) stays ignored. One guard at a
/// time; make it on the main thread.

#include <pthread.h>

#include <csignal>
#include <string>

namespace tandrel::cli {

class interrupt_guard {
  public:
    interrupt_guard();
    ~interrupt_guard();
    interrupt_guard(const interrupt_guard&) = delete;
    interrupt_guard& operator=(const interrupt_guard&) = delete;

    /// Also calls `hook` (async-signal-safe, e.g. one that interrupts the embedded
    /// interpreter) when a signal arrives, for the life of the current guard.
    static void on_signal(void (*hook)() noexcept);
    /// Also hands each signal on to `thread` (the one running the embedded interpreter), so
    /// that a blocking call there (a sleep, a read) returns at once and the interrupt that
    /// `hook` set is seen. Until `stop_waking`; call both on the main thread.
    static void wake_on_signal(pthread_t thread);
    static void stop_waking();
    /// What an interrupted run has cleaned up, for the message: temporary files (a private
    /// folder), an unfinished output file. Set by whoever makes them.
    static void note_temporary_files();
    static void note_output_file();

    /// True once a signal has arrived. Async-signal-safe; any thread.
    static bool interrupted();
    /// The first signal that arrived, 0 before any. Async-signal-safe; any thread.
    static int signal_number();
    /// Throws cli_failure (status 128 + signal) once a signal has arrived.
    static void check();

  private:
    struct sigaction previous_[3] = {};
    bool installed_[3] = {};
};

}  // namespace tandrel::cli
