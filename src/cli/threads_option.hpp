#pragma once
/// The --threads option of every command that computes on several cores, and the pool it
/// starts.

#include <string>

#include "base/worker_pool.hpp"

namespace CLI {
class App;
}

namespace tandrel::cli {

/// Adds `--threads N` to `cmd`: N threads in all, 0 (the default) for every core, at most
/// `max_threads`. `what` says what they do ("threads to compute with").
void add_threads_option(CLI::App& cmd, unsigned& threads, const std::string& what);

/// The thread count that `--threads` asks for: `option`, or every core for 0.
unsigned thread_count(unsigned option);

/// Tells standard error (unless `quiet`) when `pool` could start fewer threads than asked
/// for (a process or user limit on threads), so that a slow run explains itself.
void say_thread_shortfall(const worker_pool& pool, bool quiet);

}  // namespace tandrel::cli
