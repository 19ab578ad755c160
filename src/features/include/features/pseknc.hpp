#pragma once
/// Pseudo k-tuple nucleotide composition over trinucleotides with the two property tables
/// `MV_D` and `Nucl`: 64 composition values and lambda correlation values, all truncated to
/// whole thousandths.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "features/property_tables.hpp"

namespace tandrel {

/// Constants of the two-table extractor, computed once per process.
struct pseknc_constants {
    table_statistics mv;    ///< `MV_D`: `MV_mean`, `MV_std` and standardised values
    table_statistics nucl;  ///< `Nucl`: `Nucl_mean`, `Nucl_std` and standardised values
    /// pair_correlation[64 a + b] = (dB dB + dA dA) 0.5 with dA, dB the differences of the
    /// standardised values of trinucleotides a and b.
    std::array<double, vocabulary_size * vocabulary_size> pair_correlation{};
};

/// The process-wide constants, built on first use. Thread-safe.
const pseknc_constants& pseknc_tables();

/// Mean of `pair_table[64 a + b]` over the position pairs (a = index_list[p], b =
/// index_list[p + j]) for each tier j = 1..J (J = means.size()), each sum from 0.0 in
/// ascending p and divided by its pair count (size - j). Requires J <= size - 1. Thread-safe.
void tier_means(std::span<const std::uint8_t> index_list, const double* pair_table,
                std::span<double> means);

/// `tier_means` without vector instructions: the same sums in the same order, so the same
/// bits (`tier_means` uses AVX-512 where the processor has it). Thread-safe.
void tier_means_scalar(std::span<const std::uint8_t> index_list, const double* pair_table,
                       std::span<double> means);

/// Correlation factors theta_1..theta_J of one sequence, J = theta.size(): theta_j is the
/// mean pair correlation over the position pairs (p, p + j), summed from 0.0 in ascending p.
/// `index_list` holds the N = L - 2 vocabulary indices. Requires J <= N - 1. Thread-safe.
void correlation_factors(std::span<const std::uint8_t> index_list, std::span<double> theta);

/// Assemble one PseKNC block (64 + lambda values) from the occurrence counts, N and the
/// factors theta_1..theta_lambda (at least lambda of them). Appends to `out`. Pure.
void assemble_pseknc_block(const trinucleotide_counts& counts, std::int64_t positions,
                           std::span<const double> theta, int lambda, std::vector<double>& out);

/// `assemble_pseknc_block` into `out`, which has room for 64 + lambda values; returns the end
/// of what it wrote. Pure.
double* assemble_pseknc_block(const trinucleotide_counts& counts, std::int64_t positions,
                              std::span<const double> theta, int lambda, double* out);

/// frequency[k] = counts[k] / N, the composition shares every block of a sequence divides.
void trinucleotide_frequencies(const trinucleotide_counts& counts, std::int64_t positions,
                               std::span<double, vocabulary_size> frequency);

/// `assemble_pseknc_block` from the frequencies of `trinucleotide_frequencies`, so that the
/// blocks of one sequence share them. When `thousandths` is given it receives each value's
/// whole thousandths (0..1000), or `no_thousandths` for one outside them. Pure.
double* assemble_pseknc_block(std::span<const double, vocabulary_size> frequency,
                              std::span<const double> theta, int lambda, double* out,
                              std::uint16_t* thousandths);

/// The PseKNC block of `sequence` for correlation depth `lambda`: 64 + lambda doubles, each
/// k / 1000.0 with 0 <= k <= 1000. Throws std::invalid_argument unless 0 <= lambda and
/// L >= lambda + 3. Pure, thread-safe; the caller owns the result.
std::vector<double> pseknc(std::string_view sequence, int lambda);

}  // namespace tandrel
