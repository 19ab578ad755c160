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
    /// Whether the scorer's end rule (when it has one) applies to records that are
    /// chromosomes; off, no record's ends count as chromosome ends.
    bool end_rule = true;
    /// Whether each chromosome's letters are kept (packed) for `scored`.
    bool keep_letters = true;
};

/// A chromosome whose windows have all been scored.
struct scanned_chromosome {
    std::size_t number = 0;  ///< 0 for the first added
    std::size_t length = 0;  ///< its letters
    /// Its ends were chromosome ends for the end rule (a chromosome, not a draft contig).
    bool chromosome_ends = false;
    /// Its letters, when the settings keep them; else null.
    const packed_letters* letters = nullptr;
};

/// Scores the windows of a genome's chromosomes, added one after another, in batches that run
/// across chromosomes. A chromosome may come whole or in pieces: memory holds the letters
/// its unscored windows (and what the scorer reads around them) still need, not the whole
/// chromosome, plus one batch of vectors. Each chromosome is handed back (`scored`) once every
/// window of it has its probability, in the order they were added, and then dropped. Call
/// from one thread; the scorer's batch entry runs on it.
class genome_scanner {
  public:
    /// `scored(chromosome, probability)`: a chromosome and the probability of each of its
    /// windows, NaN for a window holding another letter (skipped); the vector may be moved
    /// from. `after_batch(done)` runs after each batch with the number of clean windows of the
    /// genome scored so far; it may throw to stop the scan (an interrupt). Both run on the
    /// calling thread.
    using scored_fn =
        std::function<void(const scanned_chromosome&, std::vector<double>& probability)>;
    genome_scanner(const scan_settings& settings, const window_scorer& scorer, scan_timing& timing,
                   scored_fn scored, std::function<void(std::size_t)> after_batch = {});

    /// Starts the next chromosome; its letters follow by `append`, its end by
    /// `end_chromosome`.
    void begin_chromosome();
    /// The next letters (upper case) of the current chromosome; scores every batch they fill.
    /// Throws scoring_error, and whatever the scorer or a callback throws;
    /// `failed_chromosome` then names the chromosome whose window was scored (or the batch's
    /// first).
    void append(std::string_view letters);
    /// Ends the current chromosome; throws as `append`.
    void end_chromosome();
    /// A whole chromosome at once: `begin_chromosome`, `append`, `end_chromosome`.
    void add(std::string_view sequence);
    /// Scores the windows left over; call once after the last chromosome.
    void finish();
    /// The number of the chromosome the last scoring failure concerns.
    std::size_t failed_chromosome() const { return failed_; }

  private:
    struct chromosome {
        explicit chromosome(const window_grid& grid) : walk(grid) {}
        std::size_t number = 0;
        window_walk walk;     // which windows have arrived, and which are clean
        std::string letters;  // the record's letters from `offset` on, as far as read
        std::size_t offset = 0;
        bool complete = false;    // all its letters are in
        bool walked = false;      // every window is in a batch or skipped
        bool ends_known = false;  // the end rule's question is answered
        bool ends = false;        // its ends are chromosome ends
        std::string head, tail;   // its first and last letters, while the question is open
        packed_letters kept;
        std::vector<double> probability;  // per window walked: NaN until scored
        std::size_t in_batch = 0;         // windows in the batch being filled
        std::size_t first_in_batch = 0;   // the first of them
    };
    // One window of the batch: its chromosome and its number there.
    struct window_ref {
        chromosome* from;
        std::size_t window;
    };
    void walk(chromosome& c);
    void trim(chromosome& c);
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
    bool open_ = false;  // a chromosome is being added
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
