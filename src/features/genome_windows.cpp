#include "features/genome_windows.hpp"

#include <stdexcept>

#include "features/feature_vector.hpp"
#include "features/markov.hpp"
#include "features/pseknc.hpp"

namespace tandrel {

std::vector<std::uint8_t> acgt_windows(std::string_view s, const window_grid& grid) {
    const std::size_t n = grid.count(s.size());
    std::vector<std::uint8_t> ok(n, 0);
    // `next` is the first letter other than A, C, G, T at or after the window's start (or the
    // end); it only moves forward, so the chromosome is read once.
    std::size_t next = 0;
    for (std::size_t w = 0; w < n; ++w) {
        const std::size_t first = grid.start(w);
        if (next < first) next = first;
        while (next < s.size() && is_acgt(s[next])) ++next;
        ok[w] = next >= first + grid.width ? 1 : 0;
    }
    return ok;
}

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
