#pragma once
/// The 64 trinucleotides in the order used by every composition block: letters ranked
/// G = 0, A = 1, C = 2, T = 3, first letter slowest (GGG, GGA, GGC, GGT, GAG, ..., TTT).

#include <array>
#include <cstdint>
#include <string_view>

namespace tandrel {

inline constexpr int vocabulary_size = 64;

/// Occurrence counts of the 64 trinucleotides. 64-bit: a record may be longer than 2^32 bases.
using trinucleotide_counts = std::array<std::int64_t, vocabulary_size>;

/// Rank of a nucleotide letter: G 0, A 1, C 2, T 3; -1 for every other byte (lower case
/// included). Pure, thread-safe.
constexpr int nucleotide_rank(unsigned char c) {
    switch (c) {
        case 'G':
            return 0;
        case 'A':
            return 1;
        case 'C':
            return 2;
        case 'T':
            return 3;
        default:
            return -1;
    }
}

/// The vocabulary in order; entry k is the trinucleotide of index k. Static storage,
/// read-only, thread-safe.
const std::array<std::string_view, vocabulary_size>& vocabulary();

/// Vocabulary index 0..63 of a three-letter string, or -1 when it matches no entry
/// (wrong length, lower case, any other letter). Pure, thread-safe.
int vocabulary_index(std::string_view trinucleotide);

/// Index list of a sequence: entry p is the vocabulary index of the trinucleotide at
/// p..p+2, or 0 where it matches no entry (such a position then reads as "GGG" in the
/// correlations). `counts` receives the 64 occurrence counts. The list has L - 2 entries
/// (none when L < 3). Pure, thread-safe.
void index_trinucleotides(std::string_view sequence, std::uint8_t* index_list,
                          trinucleotide_counts& counts);

}  // namespace tandrel
