/*
 * Finds which windows of a chromosome hold only A, C, G and T, stores letters compactly, and
 * computes a window's features from an index built once. window_walk takes the sequence in pieces:
 * append records runs of other letters, and next hands out windows in order, dropping runs it has
 * passed. packed_letters keeps two bits for each letter plus runs for the others, and substr
 * rebuilds the text from both. window_vector slices the triplet index that the chromosome_index
 * constructor filled, so overlapping windows share that work.
 */
#include "features/genome_windows.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "features/fasta_reader.hpp"
#include "features/feature_vector.hpp"
#include "features/markov.hpp"
#include "features/pseknc.hpp"

namespace tandrel {

std::vector<std::uint8_t> acgt_windows(std::string_view s, const window_grid& grid) {
    std::vector<std::uint8_t> ok(grid.count(s.size()), 0);
    for_each_window(s, grid, [&](std::size_t k, std::size_t, bool clean) { ok[k] = clean; });
    return ok;
}

void window_walk::append(std::string_view piece) {
    for (std::size_t i = 0; i < piece.size(); ++i) {
        if (is_acgt(piece[i])) continue;
        const std::size_t at = length_ + i;
        // Positions count from the start of the whole sequence, so a run cut by a piece boundary
        // is joined again: ACN followed by NG gives the single run [2, 4).
        if (runs_.size() > first_run_ && runs_.back().end == at) {
            runs_.back().end = at + 1;
        } else {
            runs_.push_back({at, at + 1});
        }
    }
    length_ += piece.size();
}

bool window_walk::next(std::size_t& k, bool& clean, std::size_t beyond, bool complete) {
    if (next_ >= grid_.count(length_)) return false;
    const std::size_t first = grid_.start(next_);
    // False here means "not yet": with first 20, width 10 and beyond 5 the window waits until 35
    // letters have arrived, unless complete is set. k and clean stay untouched, and the same
    // window is tried again on the next call.
    if (!complete && first + grid_.width + beyond > length_) return false;
    while (first_run_ < runs_.size() && runs_[first_run_].end <= first) ++first_run_;
    // Erasing only when over half the runs are passed means fewer runs are moved than dropped,
    // which keeps the cost per run small.
    if (first_run_ > 1024 && 2 * first_run_ > runs_.size()) {
        runs_.erase(runs_.begin(), runs_.begin() + static_cast<std::ptrdiff_t>(first_run_));
        first_run_ = 0;
    }
    k = next_++;
    // The run at first_run_ ends after the window's start, so only its own start matters: for
    // window [20, 30) a run from 30 leaves it clean, one from 29 does not.
    clean = first_run_ == runs_.size() || runs_[first_run_].start >= first + grid_.width;
    return true;
}

namespace {
// Two-bit codes of A, C, G, T; the code of any other letter is 0 and its run says which.
constexpr std::array<std::uint8_t, 256> letter_codes = [] {
    std::array<std::uint8_t, 256> t{};
    t['C'] = 1;
    t['G'] = 2;
    t['T'] = 3;
    return t;
}();
constexpr char code_letters[4] = {'A', 'C', 'G', 'T'};
}  // namespace

void packed_letters::append(std::string_view letters) {
    // Rounds up to whole words, so 33 letters take 2. New words must be zero because the loop ORs
    // the codes in; letter 33 lands in bits 2 and 3 of word 1.
    words_.resize((size_ + letters.size() + 31) / 32, 0);
    for (std::size_t i = 0; i < letters.size(); ++i) {
        const std::size_t at = size_ + i;
        const char c = letters[i];
        words_[at / 32] |= std::uint64_t{letter_codes[static_cast<unsigned char>(c)]}
                           << (2 * (at % 32));
        if (is_acgt(c)) continue;
        if (!others_.empty() && others_.back().end == at && others_.back().letter == c) {
            others_.back().end = at + 1;
        } else {
            others_.push_back({at, at + 1, c});
        }
    }
    size_ += letters.size();
}

std::string packed_letters::substr(std::size_t pos, std::size_t n) const {
    if (pos > size_) throw std::out_of_range("packed_letters::substr: position past the end");
    // Clamping lets n reach past the end, and pos equal to the size gives an empty string.
    n = std::min(n, size_ - pos);
    std::string s(n, 'A');
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = pos + i;
        s[i] = code_letters[(words_[at / 32] >> (2 * (at % 32))) & 3];
    }
    // The runs of other letters that reach into [pos, pos + n).
    auto r = std::upper_bound(others_.begin(), others_.end(), pos,
                              [](std::size_t p, const run& x) { return p < x.end; });
    for (; r != others_.end() && r->start < pos + n; ++r) {
        // Runs are clipped to the request: pos 10 and n 5 with a run [8, 12) overwrite only s[0]
        // and s[1].
        const std::size_t from = std::max(r->start, pos), to = std::min(r->end, pos + n);
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(from - pos),
                  s.begin() + static_cast<std::ptrdiff_t>(to - pos), r->letter);
    }
    return s;
}

std::string window_name(std::string_view record_name, std::size_t start, std::size_t width) {
    std::string name(record_first_word(record_name));
    name += ':';
    // Start is 0-based and the name is 1-based with both ends included: start 100 and width 55
    // give 101-155.
    name += std::to_string(start + 1);
    name += '-';
    name += std::to_string(start + width);
    return name;
}

// Under three letters there is no triplet, and size() - 2 would wrap around for 0 or 1.
chromosome_index::chromosome_index(std::string_view sequence)
    : sequence_(sequence), index_(sequence.size() < 3 ? 0 : sequence.size() - 2) {
    trinucleotide_counts unused{};
    index_trinucleotides(sequence, index_.data(), unused);
}

void chromosome_index::window_vector(std::size_t start, std::size_t width,
                                     std::vector<double>& out) const {
    if (width < min_feature_length || start + width > sequence_.size()) {
        throw std::invalid_argument("window outside the chromosome or too narrow");
    }
    // The window's N = width - 2 positions are a slice of the chromosome's index; with only
    // A, C, G, T inside, the counts are those that indexing the window alone would give.
    const std::span<const std::uint8_t> idx(index_.data() + start, width - 2);
    trinucleotide_counts counts{};
    for (const std::uint8_t k : idx) ++counts[k];

    std::array<double, feature_lambdas.back()> theta{};
    correlation_factors(idx, theta);

    out.clear();
    out.reserve(feature_count);
    const auto positions = static_cast<std::int64_t>(idx.size());
    for (int lambda : feature_lambdas) assemble_pseknc_block(counts, positions, theta, lambda, out);
    const auto markov = kmm(sequence_.substr(start, width));
    out.insert(out.end(), markov.begin() + 1, markov.begin() + 17);
}

}  // namespace tandrel
