#pragma once
/// Origin regions called from the window scores of a genome scan.
///
/// Windows scoring at or above the threshold that overlap or abut merge into a cluster
/// (a lower window between two overlapping called ones does not part them). The peaks of a
/// cluster are its called local maxima (the middle window of a flat top); a peak closer than
/// the minimum distance to a higher one, in the same cluster or another, is suppressed,
/// highest first. A cluster keeps one region per surviving peak, parted at the centre of the
/// lowest window between successive peaks, so regions never overlap; a cluster left without
/// a peak is dropped. Regions are ranked by peak probability.

#include <cstddef>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "features/genome_windows.hpp"

namespace tandrel::scan {

/// One called region, 0-based half-open on its chromosome.
struct origin_region {
    std::size_t chromosome = 0;   ///< index of the chromosome in genome order
    std::size_t start = 0;        ///< first base
    std::size_t end = 0;          ///< one past the last base
    std::size_t peak_window = 0;  ///< grid index of the peak window
    std::size_t peak_offset = 0;  ///< bases from `start` to the centre of the peak window
    double peak_probability = 0.0;
    int rank = 0;  ///< 1 = highest peak probability; set by `rank_regions`
    /// Expected share of known origins among the regions ranked down to this one, as the
    /// model's leave-one-chromosome-out validation measured it at this peak probability
    /// (models::sequence_model::expected_precision); -1 when the model holds no such table.
    double expected_precision = -1.0;
    /// The best ARS consensus match in the peak window (ACS models only): its bases on the
    /// chromosome and strand (+1: the T-rich strand of the ACS is the forward one, -1: the
    /// reverse); 0 when not sought.
    int acs_strand = 0;
    std::size_t acs_start = 0, acs_end = 0;
    /// The AT island of the call (AT-island models only): its longest run of A/T letters,
    /// on the chromosome; island_end == island_start when not sought or there is none.
    std::size_t island_start = 0, island_end = 0;
    /// The features that raised the peak window's score most (tree models that keep their
    /// inner values): the model's name of each and what it added to the score, largest
    /// first; empty when not sought.
    std::vector<std::pair<std::string, double>> top_features;
};

/// The regions of one chromosome from its window probabilities (one per window of `grid`,
/// NaN for a skipped window), in order along the chromosome. `threshold` is the least
/// probability called; peaks lie at least `min_distance` bases apart (between window
/// centres). Pure, thread-safe.
std::vector<origin_region> call_regions(std::span<const double> probability,
                                        const window_grid& grid, double threshold,
                                        std::size_t min_distance, std::size_t chromosome);

/// Sets `rank` on regions of the whole genome (in genome order): 1 for the highest peak
/// probability, ties in genome order. Order of the vector is unchanged. Pure.
void rank_regions(std::vector<origin_region>& regions);

/// BED score of a peak probability: round(1000 p) within 0..1000. Pure.
int bed_score(double probability);

}  // namespace tandrel::scan
