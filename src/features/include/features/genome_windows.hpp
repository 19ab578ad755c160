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

/// The same walk over a record whose letters arrive in pieces (a chromosome read in pieces,
/// too long to hold whole): each window is handed out, in order and with the `clean` that
/// `for_each_window` gives it, once its letters have all arrived. Memory holds only the runs
/// of other letters not yet behind the walk.
class window_walk {
  public:
    explicit window_walk(const window_grid& grid) : grid_(grid) {}
    /// The next letters of the record (upper case).
    void append(std::string_view piece);
    /// Letters appended so far.
    std::size_t length() const { return length_; }
    /// The next window, when its letters and `beyond` more (or the record's end, when
    /// `complete`) have arrived: its number `k` and whether it holds only A, C, G and T.
    /// False when it must wait for more letters, or when `complete` and no window is left.
    bool next(std::size_t& k, bool& clean, std::size_t beyond = 0, bool complete = false);
    /// The number of the next window to be handed out.
    std::size_t next_window() const { return next_; }

  private:
    struct run {
        std::size_t start, end;  // half-open, letters other than A, C, G, T
    };
    window_grid grid_;
    std::vector<run> runs_;  // from runs_[first_run_] on: runs not wholly behind the walk
    std::size_t first_run_ = 0;
    std::size_t length_ = 0;
    std::size_t next_ = 0;
};

/// The letters of a record in a quarter of their bytes: A, C, G and T in two bits each, other
/// letters (runs of N, IUPAC codes) as a list of runs. A long chromosome's letters are kept so,
/// after it went through a scan in pieces, to read the letters of its calls.
class packed_letters {
  public:
    /// Appends letters (upper case).
    void append(std::string_view letters);
    std::size_t size() const { return size_; }
    /// Letters [pos, pos + n), cut at the end like `std::string::substr`; pos <= size().
    std::string substr(std::size_t pos, std::size_t n = std::string::npos) const;

  private:
    struct run {
        std::size_t start, end;
        char letter;
    };
    std::vector<std::uint64_t> words_;  // 32 letters a word, the first in the low bits
    std::vector<run> others_;           // in order, none touching another of its letter
    std::size_t size_ = 0;
};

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
