#pragma once
/// The one thread pool of the program: plain threads started once per command, which block
/// on a condition variable between loops instead of spinning (the feature library has no
/// threads of its own).

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tandrel {

/// The number of threads for `--threads 0` or no option: every core the process may use.
inline unsigned all_cores() {
    return std::max(1u, std::thread::hardware_concurrency());
}

/// The most threads a command accepts: enough for any machine's cores, few enough that a
/// mistyped count cannot fill the process table.
inline constexpr unsigned max_threads = 1024;

/// Threads started once and given one loop after another: starting threads for every batch
/// cost more than the batch's work on many cores, and threads that spin between loops take
/// the cores of a busy machine from the threads that have work. One loop at a time; `run` is
/// called from one thread at a time.
class worker_pool {
  public:
    /// Starts one thread running its argument; throws (std::system_error) when the thread
    /// cannot be created. Replaceable so that a test can refuse threads.
    using thread_starter = std::function<std::jthread(std::function<void()>)>;

    /// `threads` in all, the caller of `run` among them. A thread that cannot be created
    /// (a process or user limit) ends the starting: the pool runs on those that were made,
    /// at least the caller's (see `size`). Never throws for want of threads.
    explicit worker_pool(unsigned threads, const thread_starter& start = {}) {
        requested_ = std::max(threads, 1u);
        workers_.reserve(requested_ - 1);
        for (unsigned t = 1; t < requested_; ++t) {
            try {
                std::function<void()> body = [this] { wait_for_work(); };
                workers_.push_back(start ? start(std::move(body)) : std::jthread(std::move(body)));
            } catch (...) {
                break;  // threads already started still wait for `quit_` in the destructor
            }
        }
    }
    ~worker_pool() {
        cancel();
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        workers_.clear();  // joins, while the members the threads use still exist
    }
    worker_pool(const worker_pool&) = delete;
    worker_pool& operator=(const worker_pool&) = delete;

    /// Threads that run loops, the caller's among them (1 .. the number asked for).
    unsigned size() const { return static_cast<unsigned>(workers_.size()) + 1; }
    /// Threads asked for (at least 1).
    unsigned requested() const { return requested_; }

    /// Calls `fn(i)` for i = 0..n-1, each item exactly once, in no fixed order, on every
    /// thread of the pool. The first exception thrown stops the handing out of items and is
    /// rethrown here once every thread has finished.
    void run(std::size_t n, std::function<void(std::size_t)> fn) {
        start(n, std::move(fn));
        wait();
    }

    /// As `run`, in two halves: the pool's own threads begin the items at once, while the
    /// caller does something else (reads the next batch); `wait` then helps with what is left
    /// and returns once every item is done, rethrowing the first exception. Every `start`
    /// needs its `wait` before the next `start`.
    void start(std::size_t n, std::function<void(std::size_t)> fn) {
        {
            const std::lock_guard lock(mutex_);
            job_ = std::move(fn);
            count_ = n;
            next_ = 0;
            stop_ = false;
            error_ = nullptr;
            busy_ = workers_.size();
            ++generation_;
        }
        pending_ = true;
        if (!workers_.empty()) wake_.notify_all();
    }
    void wait() {
        if (!pending_) return;
        pending_ = false;
        work();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
        if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    }

    /// Ends a started loop early, without rethrowing: items not yet begun are skipped, and it
    /// returns once those running have finished (their work may refer to the caller's
    /// objects). For the unwinding of the caller; nothing when no loop is pending.
    void cancel() noexcept {
        if (!pending_) return;
        pending_ = false;
        stop_ = true;
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return busy_ == 0; });
        job_ = nullptr;
        error_ = nullptr;
    }

  private:
    void wait_for_work() {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
            }
            work();
            const std::lock_guard lock(mutex_);
            if (--busy_ == 0) done_.notify_one();
        }
    }

    void work() {
        for (;;) {
            const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
            if (i >= count_ || stop_.load(std::memory_order_relaxed)) return;
            try {
                job_(i);
            } catch (...) {
                const std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stop_ = true;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void(std::size_t)> job_;
    std::size_t count_ = 0;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::exception_ptr error_;
    std::size_t busy_ = 0;
    std::uint64_t generation_ = 0;
    bool quit_ = false;
    unsigned requested_ = 1;
    bool pending_ = false;               // a loop was started and not yet waited for
    std::vector<std::jthread> workers_;  // last: joined first, while the rest still exists
};

}  // namespace tandrel
