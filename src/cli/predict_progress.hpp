#pragma once
/// Progress of a long prediction on standard error: a line "tandrel: N records classified"
/// redrawn in place, only when standard error is a terminal and the run has lasted a while.

#include <chrono>
#include <cstdint>

#include "base/progress_indicator.hpp"

namespace tandrel::cli {

/// Counts the records classified (one `set_value` each; the value itself means nothing
/// across batches and stays 0). Not thread-safe; used on the engine's thread.
class predict_progress : public API::progress_indicator {
  public:
    /// `quiet`: never draw.
    explicit predict_progress(bool quiet = false);
    ~predict_progress() override;
    int value() const override { return 0; }
    void set_value(int value) override;
    /// Clears the progress line, if one was drawn.
    void finish();

  private:
    using clock = std::chrono::steady_clock;
    std::int64_t records_ = 0;
    bool terminal_;
    bool drawn_ = false;
    clock::time_point started_ = clock::now();
    clock::time_point last_draw_{};
};

}  // namespace tandrel::cli
