#pragma once
/// Reproducible random DNA for the equivalence tests and the benchmarks.

#include <cstdint>
#include <random>
#include <string>

namespace tandrel::reference {

/// The kinds of sequence that exercise different paths of the feature arithmetic.
enum class sequence_kind {
    uniform,      ///< A, C, G, T equally likely
    missing_a,    ///< no A: the Markov row of A is NaN
    missing_c,    ///< no C
    missing_g,    ///< no G
    missing_t,    ///< no T
    runs,         ///< runs of one letter (1 to 200 long), sometimes the whole sequence
    gc_rich,      ///< G and C nine times as likely as A and T
    other_bytes,  ///< mostly ACGT with N, lower case and arbitrary bytes mixed in
};

/// Printable name of a kind, for test names.
const char* kind_name(sequence_kind kind);

/// A sequence of exactly `length` bytes of the given kind.
std::string random_sequence(std::mt19937_64& rng, std::size_t length, sequence_kind kind);

/// A length between `lo` and `hi` inclusive, spread evenly on a log scale so that short and
/// long sequences are both well represented.
std::size_t random_length(std::mt19937_64& rng, std::size_t lo, std::size_t hi);

/// A uniform integer in [lo, hi].
std::int64_t random_int(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi);

}  // namespace tandrel::reference
