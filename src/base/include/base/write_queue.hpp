#pragma once
/// An ordered writer: one thread that runs the writes given to it in order, so that the
/// threads that make the text never wait for the output.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tandrel {

/// One thread that runs the writes given to it, one after the other in the order given, while
/// the caller goes on. A failed write is kept and rethrown by the caller's next `wait_for`;
/// the writes after it are skipped. Dropped, it skips what was not begun and joins.
class write_queue {
  public:
    /// Starts the thread.
    write_queue() : thread_([this] { run(); }) {}
    ~write_queue() {
        {
            const std::lock_guard hold(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    write_queue(const write_queue&) = delete;
    write_queue& operator=(const write_queue&) = delete;

    /// Gives the next write; it runs after every write given before it.
    void push(std::function<void()> job) {
        {
            const std::lock_guard hold(mutex_);
            jobs_.push_back(std::move(job));
            ++given_;
        }
        wake_.notify_all();
    }

    /// Waits until the first `count` writes given have ended; rethrows a failed one.
    void wait_for(std::size_t count) {
        std::unique_lock hold(mutex_);
        done_wake_.wait(hold, [&] { return done_ >= count || error_; });
        if (error_) std::rethrow_exception(error_);
    }
    /// Waits for every write given.
    void wait_all() {
        std::unique_lock hold(mutex_);
        const std::size_t count = given_;
        hold.unlock();
        wait_for(count);
    }

  private:
    void run() {
        std::unique_lock hold(mutex_);
        for (;;) {
            wake_.wait(hold, [&] { return quit_ || next_ < jobs_.size(); });
            if (quit_ || error_) return;
            std::function<void()> job = std::move(jobs_[next_++]);
            hold.unlock();
            std::exception_ptr failed;
            try {
                job();
            } catch (...) {
                failed = std::current_exception();
            }
            hold.lock();
            if (failed) error_ = failed;
            ++done_;
            if (next_ == jobs_.size()) {  // all given are done: the list starts again
                jobs_.clear();
                next_ = 0;
            }
            done_wake_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_wake_;
    std::vector<std::function<void()>> jobs_;
    std::size_t next_ = 0;   // of jobs_, the next to run
    std::size_t done_ = 0;   // writes ended, in all
    std::size_t given_ = 0;  // writes given, in all
    std::exception_ptr error_;
    bool quit_ = false;
    std::thread thread_;  // last: started once the rest exists
};

}  // namespace tandrel
