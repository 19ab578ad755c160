#include "features/genome_windows.hpp"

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

std::string window_name(std::string_view record_name, std::size_t start, std::size_t width) {
    std::string name(record_first_word(record_name));
    name += ':';
    name += std::to_string(start + 1);
    name += '-';
    name += std::to_string(start + width);
    return name;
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
