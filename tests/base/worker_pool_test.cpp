// The one thread pool: every item exactly once on however many threads could be started,
// the first failure rethrown, and a pool that could not start all its threads (a process
// limit) still runs and ends, never waiting on threads that do not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "base/worker_pool.hpp"

using tandrel::worker_pool;

namespace {

// Starts the first `allowed` threads, then fails as pthread_create does at a process limit.
worker_pool::thread_starter refusing_after(unsigned allowed, unsigned& attempts) {
    return [allowed, &attempts](std::function<void()> body) {
        if (attempts++ >= allowed) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread refused");
        }
        return std::jthread(std::move(body));
    };
}

// Runs n items and returns how often each ran and on how many distinct threads.
std::vector<int> run_counts(worker_pool& pool, std::size_t n, std::atomic<unsigned>* threads) {
    std::vector<std::atomic<int>> counts(n);
    std::mutex mutex;
    std::vector<std::thread::id> seen;
    pool.run(n, [&](std::size_t i) {
        ++counts[i];
        const std::lock_guard lock(mutex);
        if (std::find(seen.begin(), seen.end(), std::this_thread::get_id()) == seen.end()) {
            seen.push_back(std::this_thread::get_id());
        }
    });
    if (threads != nullptr) *threads = static_cast<unsigned>(seen.size());
    return {counts.begin(), counts.end()};
}

TEST(WorkerPool, RunsOnTheThreadsItCouldStartAndEnds) {
    struct limit {
        unsigned asked, allowed, size;
    };
    for (const auto& l :
         {limit{8, 100, 8}, limit{8, 3, 4}, limit{8, 0, 1}, limit{1, 0, 1}, limit{0, 100, 1}}) {
        SCOPED_TRACE(testing::Message() << l.asked << " asked, " << l.allowed << " allowed");
        unsigned attempts = 0;
        {
            worker_pool pool(l.asked, refusing_after(l.allowed, attempts));
            EXPECT_EQ(pool.size(), l.size);
            EXPECT_EQ(pool.requested(), std::max(l.asked, 1u));
            // Several loops in a row, each item once, whatever the number of threads.
            for (const std::size_t n : {0u, 1u, 7u, 1000u}) {
                const auto counts = run_counts(pool, n, nullptr);
                EXPECT_EQ(std::count(counts.begin(), counts.end(), 1),
                          static_cast<std::ptrdiff_t>(n));
            }
        }  // the destructor returns: no thread left waiting for a loop
        // Starting stops at the first refusal instead of trying every thread.
        EXPECT_EQ(attempts, std::min(l.allowed + 1, std::max(l.asked, 1u) - 1));
    }
}

TEST(WorkerPool, FirstFailureIsRethrownAndThePoolStaysUsable) {
    worker_pool pool(4);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.run(10000,
                          [&](std::size_t i) {
                              ++ran;
                              if (i == 5) throw std::runtime_error("item 5");
                          }),
                 std::runtime_error);
    std::atomic<unsigned> threads{0};
    const auto counts = run_counts(pool, 5000, &threads);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), 5000);
    EXPECT_GE(threads.load(), 1u);
    EXPECT_LE(threads.load(), 4u);
}

// A loop started in the background: the pool's threads begin at once, `wait` helps with the
// rest; `cancel` returns only once no item runs any more, so that unwinding is safe.
TEST(WorkerPool, StartedLoopsFinishOnWaitAndStopOnCancel) {
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        worker_pool pool(threads);
        std::vector<std::atomic<int>> counts(3000);
        pool.start(counts.size(), [&](std::size_t i) { ++counts[i]; });
        pool.wait();
        EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), 3000);
        pool.wait();  // nothing pending: returns at once

        std::atomic<bool> cancelled{false};
        std::atomic<int> after{0};
        pool.start(100000, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            if (cancelled) ++after;
        });
        pool.cancel();
        cancelled = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(after.load(), 0);
        EXPECT_THROW(pool.run(2, [](std::size_t) { throw std::runtime_error("x"); }),
                     std::runtime_error);  // usable again, errors as before
    }
}

}  // namespace
