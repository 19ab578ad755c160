#include "cli/interrupt_guard.hpp"

#include <string>

#include "cli/commands.hpp"

namespace tandrel::cli {

namespace {
constexpr int watched[3] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t received = 0;

extern "C" void on_signal(int signal) {
    received = signal;
    // The next one takes its default action: a user who presses Ctrl-C twice is not kept
    // waiting for the clean-up.
    std::signal(signal, SIG_DFL);
}
}  // namespace

interrupt_guard::interrupt_guard() {
    received = 0;
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read of standard input returns too
    for (int i = 0; i < 3; ++i) sigaction(watched[i], &action, &previous_[i]);
}

interrupt_guard::~interrupt_guard() {
    for (int i = 0; i < 3; ++i) sigaction(watched[i], &previous_[i], nullptr);
}

bool interrupt_guard::interrupted() {
    return received != 0;
}

void interrupt_guard::check() {
    if (received != 0) {
        const int signal = received;
        throw cli_failure(128 + signal, "interrupted by signal " + std::to_string(signal) +
                                            "; temporary files removed, no output file written");
    }
}

}  // namespace tandrel::cli
