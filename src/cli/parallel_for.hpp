#pragma once
/// A parallel loop over independent items for the commands, on plain threads (the feature
/// library has no threads of its own).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel::cli {

/// The number of threads for `--threads 0` or no option: every core the process may use.
inline unsigned all_cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

/// Calls `fn(i)` for i = 0..n-1 on up to `threads` threads (the caller's among them), each
/// item exactly once, in no fixed order. The first exception thrown stops the handing out
/// of items and is rethrown here once every thread has finished.
template <class Fn>
void parallel_for(std::size_t n, unsigned threads, Fn&& fn) {
    const std::size_t workers = std::min<std::size_t>(threads, n);
    if (workers <= 1) {
        for (std::size_t i = 0; i < n; ++i) fn(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr error;
    std::mutex error_mutex;
    const auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n || stop.load(std::memory_order_relaxed)) return;
            try {
                fn(i);
            } catch (...) {
                const std::lock_guard lock(error_mutex);
                if (!error) error = std::current_exception();
                stop = true;
            }
        }
    };
    {
        std::vector<std::jthread> pool;
        pool.reserve(workers - 1);
        for (std::size_t t = 1; t < workers; ++t) pool.emplace_back(work);
        work();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace tandrel::cli
