#pragma once
/// The windows of a long sequence, as every command that walks one takes them (`scan`,
/// `predict --window`, `sequence-features --window`, and the training tools), their names,
/// and their feature vectors computed from one trinucleotide index of the whole chromosome.
///
/// Windows of `width` bases start at 0, step, 2 step, ... and end inside the record; the
/// grid stays regular to the end, so up to step - 1 bases after the last window's end are in
/// no window, and a record shorter than one window has none. A window holding any letter
/// other than A, C, G and T (a run of N, an IUPAC code) is not scored. A window is named by
/// its record's first word and its region, 1-based and inclusive ("chrIV:1001-1300"), as
/// samtools and genome browsers write regions. The vector of a window is bit-identical to
/// `feature_vector` of the window's letters: the index of a trinucleotide does not depend on
/// which window it is read through, and every sum is still accumulated from 0.0 over the
/// window's own positions in ascending order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <string>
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

/// True for the four letters a window may hold (upper case): the one definition of a
/// readable base, for the walkers and the FASTA reader alike.
constexpr bool is_acgt(char c) {
    return c == 'A' || c == 'C' || c == 'G' || c == 'T';
}

/// Calls `visit(k, start, clean)` for every window k of `grid` on `sequence` (upper case), in
/// order; `clean` is true when the window holds only A, C, G and T. Each letter is looked at
/// once over the whole walk, and nothing grows with the number of windows.
template <class Visit>
void for_each_window(std::string_view sequence, const window_grid& grid, Visit&& visit) {
    const std::size_t n = grid.count(sequence.size());
    // `next` is the first letter other than A, C, G, T at or after the window's start (or the
    // end); it only moves forward.
    std::size_t next = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t first = grid.start(k);
        if (next < first) next = first;
        while (next < sequence.size() && is_acgt(sequence[next])) ++next;
        visit(k, first, next >= first + grid.width);
    }
}

/// The name of the window of `width` bases at 0-based `start` of the record `record_name`:
/// the name's first word, then ":start-end", 1-based and inclusive ("chrIV:1001-1300"). Pure.
std::string window_name(std::string_view record_name, std::size_t start, std::size_t width);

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
