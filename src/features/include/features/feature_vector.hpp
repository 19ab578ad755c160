#pragma once
/// The 550-value feature vector of one sequence: PseKNC blocks for lambda = 0, 10, ..., 50
/// (534 values) followed by the 16 Markov values.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/domain.hpp"

namespace tandrel {

inline constexpr int feature_count = domain::feature_count;
inline constexpr int pseknc_value_count = domain::pseknc_value_count;  ///< then the Markov values
inline constexpr std::array<int, 6> feature_lambdas = {0, 10, 20, 30, 40, 50};
/// Shortest sequence with a defined vector: the deepest tier (50) needs one position pair.
inline constexpr std::size_t min_feature_length = 53;

/// Feature vector of `sequence` (unscaled: thousandths from PseKNC, full doubles from the
/// Markov values). theta_1..theta_50 are computed once and shared by the six blocks, which
/// leaves every bit as the block-by-block definition gives it. Throws std::invalid_argument
/// when the sequence is shorter than `min_feature_length`. Pure, thread-safe.
std::vector<double> feature_vector(std::string_view sequence);

/// Buffers that one thread keeps from record to record, so that computing a vector
/// allocates nothing once they have grown to the longest record.
struct feature_workspace {
    std::vector<std::uint8_t> index_list;  ///< trinucleotide index of each position
    /// Whole thousandths of the PseKNC values of the last vector (see
    /// `assemble_pseknc_block`), for writing them without formatting.
    std::array<std::uint16_t, pseknc_value_count> thousandths{};
};

/// `feature_vector` into `out`, with the buffers of `work` (one workspace per thread). Same
/// values, same errors. Thread-safe for distinct workspaces.
void feature_vector_into(std::string_view sequence, feature_workspace& work,
                         std::span<double, feature_count> out);

}  // namespace tandrel
