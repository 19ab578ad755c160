#pragma once
/// Physicochemical trinucleotide property tables, in vocabulary order, and their
/// standardisation (population statistics, running sums in vocabulary order).

#include <array>

#include "features/exact_math.hpp"
#include "features/trinucleotide_vocabulary.hpp"

namespace tandrel {

using property_table = std::array<double, vocabulary_size>;

/// Mean and population deviation of one table, with its standardised entries.
struct table_statistics {
    double mean = 0.0;              ///< running sum of the 64 entries from 0.0, times 0.015625
    double deviation = 0.0;         ///< sqrt of the running sum of (entry - mean)^2, times 0.015625
    property_table standardised{};  ///< (entry - mean) / deviation, each computed by itself
};

/// Statistics of `table` in the fixed accumulation order. Pure, thread-safe.
table_statistics compute_statistics(const property_table& table);

/// `MV_D`: 622.4 where the middle letter is G or C, 621.4 where it is A or T.
const property_table& mv_d_table();
/// `Nucl`: the nucleosome positioning table, values 0.0 to 10.0.
const property_table& nucl_table();

inline constexpr int multi_property_table_count = 12;

/// The twelve tables T1..T12 of the multi-property extractor (element k-1 is Tk); T9 is
/// `MV_D` and T11 is `Nucl`. Static storage, read-only, thread-safe.
const std::array<property_table, multi_property_table_count>& multi_property_tables();

/// Statistics of T1..T12, computed once per process on first use. Thread-safe.
const std::array<table_statistics, multi_property_table_count>& multi_property_statistics();

}  // namespace tandrel
