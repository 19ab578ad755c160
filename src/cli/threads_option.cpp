/*
 * Validates the --threads text, turns 0 into the core count, and warns when a pool came up short.
 */
#include "cli/threads_option.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdio>
#include <system_error>

namespace tandrel::cli {

void add_threads_option(CLI::App& cmd, unsigned& threads, const std::string& what) {
    const std::string most = std::to_string(max_threads);
    // The validator is stored in `cmd` and runs after this function has returned, so it captures
    // `most` by value.
    cmd.add_option("--threads", threads, what + " (default 0: every core; at most " + most + ")")
        ->check(CLI::Validator(
            [most](std::string& text) -> std::string {
                unsigned long long n = 0;
                const char* end = text.data() + text.size();
                const auto [at, ec] = std::from_chars(text.data(), end, n);
                // from_chars takes no sign or leading space for an unsigned value, so "-1" and "
                // 4" fail. "4x" stops before the end and fails too.
                if (text.empty() || ec != std::errc() || at != end || n > max_threads) {
                    return "takes a whole number of threads from 0 (every core) to " + most +
                           ", not '" + text + "'";
                }
                return "";
            },
            "0.." + most));
}

unsigned thread_count(unsigned option) {
    return option == 0 ? all_cores() : option;
}

void say_thread_shortfall(const worker_pool& pool, bool quiet) {
    // requested() is compared, not the option's value, because 0 there stands for every core.
    if (quiet || pool.size() == pool.requested()) return;
    std::fprintf(stderr,
                 "tandrel: warning: only %u of %u threads could be started (a limit on the "
                 "number of processes or threads); continuing on %u\n",
                 pool.size(), pool.requested(), pool.size());
}

}  // namespace tandrel::cli
