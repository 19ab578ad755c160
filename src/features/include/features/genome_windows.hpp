#pragma once
/// Fixed windows over a chromosome for a genome scan, and their feature vectors computed
/// from one trinucleotide index of the whole chromosome.
///
/// Windows start at 0, step, 2 step, ... and end inside the chromosome; a window holding any
/// letter other than A, C, G and T (a run of N, an IUPAC code) is skipped. The vector of a
/// window is bit-identical to `feature_vector` of the window's letters: the index of a
/// trinucleotide does not depend on which window it is read through, and every sum is
/// still accumulated from 0.0 over the window's own positions in ascending order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "features/trinucleotide_vocabulary.hpp"

namespace tandrel {

/// The regular window grid of a chromosome: `width` bases every `step` bases.
struct window_grid {
    std::size_t width = 300;
    std::size_t step = 50;

    /// Windows on a chromosome of `length` bases: those starting at k * step for which
    /// start + width <= length (none when the chromosome is shorter than one window). Pure.
    std::size_t count(std::size_t length) const {
        return length < width ? 0 : (length - width) / step + 1;
    }
    std::size_t start(std::size_t k) const { return k * step; }
    /// The base at the centre of window k (rounded down for an even width).
    std::size_t centre(std::size_t k) const { return k * step + width / 2; }
    /// The part of window k that the score track gives it: its central `step` bases (the
    /// whole window when the step is wider), so that the intervals of successive windows
    /// abut without overlapping. Half-open [first, second).
    std::pair<std::size_t, std::size_t> track_interval(std::size_t k) const {
        const std::size_t span = step < width ? step : width;
        const std::size_t first = k * step + (width - span) / 2;
        return {first, first + span};
    }
};

/// True for the four letters a window may hold (upper case).
constexpr bool is_acgt(char c) {
    return c == 'A' || c == 'C' || c == 'G' || c == 'T';
}

/// For every window of `grid` on `sequence`, 1 when it holds only A, C, G and T, else 0.
/// `sequence` must be upper case. Pure, thread-safe.
std::vector<std::uint8_t> acgt_windows(std::string_view sequence, const window_grid& grid);

/// The trinucleotide index of one chromosome, shared by all of its windows. Holds a view of
/// the sequence, which must outlive it. Read-only after construction: thread-safe.
class chromosome_index {
  public:
    /// Indexes the L - 2 trinucleotides of `sequence` (upper case). Positions holding
    /// another letter keep index 0 and are never read for a window of A, C, G and T only.
    explicit chromosome_index(std::string_view sequence);

    /// The 550 values of the window [start, start + width) into `out` (replaced), exactly
    /// as `feature_vector` gives them for that window's letters. The window must hold only
    /// A, C, G and T and be at least `min_feature_length` long. Thread-safe; `out` belongs
    /// to the caller (reuse it across calls to avoid allocation).
    void window_vector(std::size_t start, std::size_t width, std::vector<double>& out) const;

    std::string_view sequence() const { return sequence_; }

  private:
    std::string_view sequence_;
    std::vector<std::uint8_t> index_;
};

}  // namespace tandrel
