/*
 * Turns one sequence into its fixed-length feature vector. feature_vector_into indexes the
 * overlapping triplets, derives the correlation factors and frequencies from that index, writes
 * one block for each lambda and ends with the Markov values. feature_vector does the same with a
 * workspace of its own, which suits single calls.
 */
#include "features/feature_vector.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "features/markov.hpp"
#include "features/pseknc.hpp"

namespace tandrel {

void feature_vector_into(std::string_view sequence, feature_workspace& work,
                         std::span<double, feature_count> out) {
    if (sequence.size() < min_feature_length) {
        throw std::invalid_argument(
            "a sequence of " + std::to_string(sequence.size()) +
            " letters is too short for the feature vector (needs at least " +
            std::to_string(min_feature_length) + ")");
    }
    const std::int64_t n = static_cast<std::int64_t>(sequence.size() - 2);
    // Grows to the longest record seen and stays: no allocation per record after that.
    if (work.index_list.size() < static_cast<std::size_t>(n)) {
        work.index_list.resize(static_cast<std::size_t>(n));
    }
    trinucleotide_counts counts{};
    index_trinucleotides(sequence, work.index_list.data(), counts);

    std::array<double, feature_lambdas.back()> theta{};
    // The list may be longer than n after an earlier, longer record, so the span stops at n to
    // keep old entries out.
    correlation_factors(std::span(work.index_list.data(), static_cast<std::size_t>(n)), theta);

    // The composition shares are the same in every block: divided once.
    std::array<double, vocabulary_size> frequency;
    trinucleotide_frequencies(counts, n, frequency);
    double* p = out.data();
    std::uint16_t* k = work.thousandths.data();
    for (int lambda : feature_lambdas) {
        const double* block = p;
        p = assemble_pseknc_block(frequency, theta, lambda, p, k);
        // k moves as far as p did, so thousandths[i] keeps its place beside out[i] across the
        // blocks.
        k += p - block;
    }
    const auto markov = kmm(sequence);
    // Entries 1 to 16 of the kmm result follow the last block; entry 0 is left out.
    std::copy(markov.begin() + 1, markov.begin() + 17, p);
}

std::vector<double> feature_vector(std::string_view sequence) {
    feature_workspace work;
    std::vector<double> v(feature_count);
    feature_vector_into(sequence, work, std::span<double, feature_count>(v.data(), v.size()));
    return v;
}

}  // namespace tandrel
