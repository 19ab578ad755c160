#pragma once
/// The scoring pass of a genome scan: every window of a chromosome that holds only A, C, G
/// and T gets a probability, computed on all cores, batch by batch. A batch takes windows
/// from as many chromosomes as it needs, so that an assembly in many small contigs keeps every
/// core busy; memory holds the chromosomes of one batch (and their scores) plus one batch of
/// vectors, the trinucleotide index included.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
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

/// Scores the windows of a genome's chromosomes, added one after another, in batches that run
/// across chromosomes. Each chromosome is handed back (`scored`) once every window of it has
/// its probability, in the order they were added, and then dropped. Call from one thread;
/// the scorer's batch entry runs on it.
class genome_scanner {
  public:
    /// `scored(number, sequence, probability)`: chromosome `number` (0 for the first added),
    /// its letters, and the probability of each of its windows, NaN for a window holding
    /// another letter (skipped); the vector may be moved from. `after_batch(done)` runs after
    /// each batch with the number of clean windows of the genome scored so far; it may throw
    /// to stop the scan (an interrupt). Both run on the calling thread.
    using scored_fn = std::function<void(std::size_t number, std::string_view sequence,
                                         std::vector<double>& probability)>;
    genome_scanner(const scan_settings& settings, const window_scorer& scorer, scan_timing& timing,
                   scored_fn scored, std::function<void(std::size_t)> after_batch = {});

    /// Adds the next chromosome (upper case) and scores every batch it fills. Throws
    /// scoring_error, and whatever the scorer or a callback throws; `failed_chromosome` then
    /// names the chromosome whose window was scored (or the batch's first).
    /// `chromosome_ends` tells a scorer that reads a window's place in its record that the
    /// record's ends are chromosome ends.
    void add(std::string sequence, bool chromosome_ends = false);
    /// Scores the windows left over; call once after the last `add`.
    void finish();
    /// The number of the chromosome the last scoring failure concerns.
    std::size_t failed_chromosome() const { return failed_; }

  private:
    struct chromosome {
        std::size_t number;
        std::string sequence;
        std::vector<std::uint8_t> clean;  // per window: holds only A, C, G and T
        std::vector<double> probability;  // NaN until scored
        std::size_t next = 0;             // first window not yet in a batch
        std::size_t in_batch = 0;         // windows in the batch being filled
        bool chromosome_ends = false;     // its ends are chromosome ends
    };
    // One window of the batch: its chromosome and its number there.
    struct window_ref {
        chromosome* from;
        std::size_t window;
    };
    void score_batch();
    void hand_back_finished();

    const scan_settings& settings_;
    const window_scorer& scorer_;
    scan_timing& timing_;
    scored_fn scored_;
    std::function<void(std::size_t)> after_batch_;
    std::deque<chromosome> chromosomes_;  // references stay valid as the ends change
    std::vector<window_ref> batch_;
    std::vector<std::vector<double>> units_;  // the batch's feature-file units, kept
    std::optional<worker_pool> own_pool_;     // when the settings bring no pool
    worker_pool* pool_ = nullptr;
    std::size_t added_ = 0;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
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
