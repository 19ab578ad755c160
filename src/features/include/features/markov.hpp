#pragma once
/// First-order Markov dinucleotide values: for every ordered pair XY the count of the
/// two-letter window XY divided by the count of X.

#include <array>
#include <string_view>

namespace tandrel {

inline constexpr int markov_count = 16;

/// `KMM`: 20 slots, all 0.0 except slots 1..16, which hold the pairs in the order AA, AG,
/// AC, AT, GA, GG, GC, GT, CA, CG, CC, CT, TA, TG, TC, TT (letter order A, G, C, T). A letter
/// that does not occur makes its row 0/0 = NaN. Bytes other than upper-case A, C, G, T are
/// counted nowhere. Pure, thread-safe.
std::array<double, 20> kmm(std::string_view sequence);

}  // namespace tandrel
