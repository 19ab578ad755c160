#pragma once
/// The scoring pass of a genome scan: every window of a chromosome that holds only A, C, G
/// and T gets a probability, computed on all cores, batch by batch, so that memory stays
/// bounded by the chromosome plus one batch of vectors.

#include <cstddef>
#include <functional>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "base/worker_pool.hpp"
#include "features/genome_windows.hpp"
#include "models/window_scorer.hpp"

namespace tandrel::scan {

using models::window_scorer;

/// A scorer that returned something other than a probability for a window, or the wrong
/// number of them.
class scoring_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Wall-clock seconds spent, summed over calls.
struct scan_timing {
    double features = 0.0;  ///< the 550 values (and their file units)
    double scoring = 0.0;   ///< the model
};

/// Settings of the scoring pass.
struct scan_settings {
    window_grid grid;
    int threads = 1;              ///< threads for the per-window work, when `pool` is null
    std::size_t batch = 1 << 13;  ///< windows per batch
    /// The command's threads for the per-window work (shared by every chromosome); null: a
    /// pool of `threads` for this call.
    worker_pool* pool = nullptr;
};

/// The probability of every window of `grid` on `sequence` (upper case), NaN for a window
/// holding another letter (skipped). `after_batch(done)` runs on the calling thread after
/// each batch with the number of this chromosome's clean windows scored so far; it may throw
/// to stop the scan (an interrupt). Throws scoring_error, and whatever the scorer throws.
/// Call from one thread; the scorer's batch entry runs on it.
std::vector<double> score_chromosome(std::string_view sequence, const scan_settings& settings,
                                     const window_scorer& scorer, scan_timing& timing,
                                     const std::function<void(std::size_t)>& after_batch = {});

/// Number of windows of `grid` on `sequence` that hold only A, C, G and T. Pure.
std::size_t clean_window_count(std::string_view sequence, const window_grid& grid);

}  // namespace tandrel::scan
