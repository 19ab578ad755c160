#include "cli/interrupt_guard.hpp"

#include <atomic>
#include <string>

#include <pthread.h>

#include "cli/commands.hpp"
#include "features/fasta_reader.hpp"

namespace tandrel::cli {

namespace {
constexpr int watched[3] = {SIGINT, SIGTERM, SIGHUP};
// The first signal. Lock-free, so the handler may set it on any thread: a signal that a
// worker takes is recorded before it is handed on, so that two signals sent together keep
// their order.
std::atomic<int> received{0};
static_assert(std::atomic<int>::is_always_lock_free);

void record_first(int signal) {
    int none = 0;
    received.compare_exchange_strong(none, signal);
}
std::atomic<int> arrivals{0};
std::atomic<void (*)() noexcept> hook{nullptr};
pthread_t main_thread;
// The thread that a signal is handed on to after the hook (see wake_on_signal), and how many
// such hand-overs it has still to take.
std::atomic<bool> waking{false};
pthread_t woken_thread;
std::atomic<int> handed_on{0};
static_assert(std::atomic<bool>::is_always_lock_free);

// True when this arrival is one the main thread handed on to wake the interpreter's thread.
bool take_hand_over() {
    if (!waking.load() || !pthread_equal(pthread_self(), woken_thread)) return false;
    int n = handed_on.load();
    while (n > 0 && !handed_on.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
}
bool temporary_files = false;
bool output_file = false;

extern "C" void on_signal_arrival(int signal) {
    if (!pthread_equal(pthread_self(), main_thread)) {
        // The main thread's own signal, handed on: it has ended a blocking call here.
        if (take_hand_over()) return;
        // Worker threads (the pool's) may take a process signal: hand it to the main thread,
        // whose blocking call must return, and count it there.
        record_first(signal);
        pthread_kill(main_thread, signal);
        return;
    }
    record_first(signal);
    if (auto* h = hook.load()) h();
    if (waking.load()) {
        handed_on.fetch_add(1);
        pthread_kill(woken_thread, signal);
    }
    if (arrivals.fetch_add(1) + 1 >= 3) {
        // A third signal: the user insists. End now, as the signal would.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}
}  // namespace

interrupt_guard::interrupt_guard() {
    received.store(0);
    arrivals = 0;
    hook = nullptr;
    waking = false;
    main_thread = pthread_self();
    set_read_interrupt_check(&interrupt_guard::interrupted);  // a waiting read gives up
    temporary_files = false;
    output_file = false;
    struct sigaction action {};
    action.sa_handler = on_signal_arrival;
    sigemptyset(&action.sa_mask);
    for (int s : watched) sigaddset(&action.sa_mask, s);  // one handler at a time
    action.sa_flags = 0;  // no SA_RESTART: a blocked read of standard input returns too
    for (int i = 0; i < 3; ++i) {
        struct sigaction now {};
        sigaction(watched[i], nullptr, &now);
        if (now.sa_handler == SIG_IGN) continue;  // nohup and background jobs keep theirs
        installed_[i] = sigaction(watched[i], &action, &previous_[i]) == 0;
    }
}

interrupt_guard::~interrupt_guard() {
    hook = nullptr;
    set_read_interrupt_check(nullptr);
    // After a signal the program is ending with its status: a second one still on its way
    // (handed on by a worker thread, or the group's copy from `timeout`) must find the
    // handler, not the default action that would kill the program before it exits.
    if (received != 0) return;
    for (int i = 0; i < 3; ++i) {
        if (installed_[i]) sigaction(watched[i], &previous_[i], nullptr);
    }
}

void interrupt_guard::on_signal(void (*h)() noexcept) {
    hook = h;
}

void interrupt_guard::wake_on_signal(pthread_t thread) {
    woken_thread = thread;
    handed_on = 0;
    waking = true;
}

void interrupt_guard::stop_waking() {
    waking = false;
}

void interrupt_guard::note_temporary_files() {
    temporary_files = true;
}

void interrupt_guard::note_output_file() {
    output_file = true;
}

bool interrupt_guard::interrupted() {
    return received.load() != 0;
}

int interrupt_guard::signal_number() {
    return received.load();
}

void interrupt_guard::check() {
    if (const int signal = received.load(); signal != 0) {
        std::string message = "interrupted by signal " + std::to_string(signal);
        if (temporary_files) message += "; temporary files removed";
        if (output_file) message += "; no output file written";
        throw cli_failure(128 + signal, message);
    }
}

}  // namespace tandrel::cli
