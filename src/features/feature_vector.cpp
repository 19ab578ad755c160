#include "features/feature_vector.hpp"

#include <stdexcept>
#include <string>

#include "features/markov.hpp"
#include "features/pseknc.hpp"

namespace tandrel {

std::vector<double> feature_vector(std::string_view sequence) {
    if (sequence.size() < min_feature_length) {
        throw std::invalid_argument(
            "a sequence of " + std::to_string(sequence.size()) +
            " letters is too short for the feature vector (needs at least " +
            std::to_string(min_feature_length) + ")");
    }
    const std::int64_t n = static_cast<std::int64_t>(sequence.size() - 2);
    std::vector<std::uint8_t> idx(static_cast<std::size_t>(n));
    trinucleotide_counts counts{};
    index_trinucleotides(sequence, idx.data(), counts);

    std::array<double, feature_lambdas.back()> theta{};
    correlation_factors(idx, theta);

    std::vector<double> v;
    v.reserve(feature_count);
    for (int lambda : feature_lambdas) assemble_pseknc_block(counts, n, theta, lambda, v);
    const auto markov = kmm(sequence);
    v.insert(v.end(), markov.begin() + 1, markov.begin() + 17);
    return v;
}

}  // namespace tandrel
