#pragma once
/// AT-island features of one DNA window, as the S. pombe sequence model sees it.
///
/// S. pombe origins have no consensus motif: ORC binds through the AT-hooks of Orc4 to
/// stretches of A/T, and origins lie in AT-rich islands of about 0.5 to 1 kb that hold long
/// runs of A/T and asymmetric stretches with A on one strand (poly(dA:dT) tracts). The
/// features describe the window's AT content, its AT profile in sub-windows, A/T asymmetry
/// and the runs of A, of T and of A/T letters.
///
/// Every feature is an integer count or a ratio of two integers (one division), so the
/// same window gives the same doubles on every platform and in the Python mirror
/// (package/pelvex_sequence.py). Every feature is the same for a window and its reverse
/// complement.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

/// Parameters of the AT-island features; read from a model file's "features" object.
struct island_feature_definition {
    int profile_short = 50;  ///< width of the short sub-windows of the AT profile (bases)
    int profile_long = 100;  ///< width of the long sub-windows
    int tract_min = 6;       ///< shortest run of A (or of T) counted as a tract
    int at_run_min = 12;     ///< shortest run of A/T letters counted as an A/T stretch
};

/// Number of AT-island features of a window.
inline constexpr std::size_t island_feature_count = 12;

/// Names of the features, in the order `island_features` writes them.
const std::vector<std::string>& island_feature_names();

/// Checks a definition; returns "" when it can be used, else what is wrong with it.
std::string check_island_definition(const island_feature_definition& definition);

/// The features of `window` (upper-case A/C/G/T only, at least one base) written to `out`
/// (size `island_feature_count`). A sub-window wider than the window is the whole window.
/// Throws std::invalid_argument for another letter or an empty window. The definition must
/// have passed `check_island_definition`. Pure and thread-safe.
void island_features(std::string_view window, const island_feature_definition& definition,
                     std::span<double> out);

/// A stretch of a sequence: its first base and its length.
struct at_stretch {
    std::size_t start = 0;
    std::size_t length = 0;
};

/// The longest run of A/T letters in `sequence` (the `longest_at_run` of the features; the
/// first of equal ones), length 0 when there is none. Other letters, N included, end a run.
/// Pure and thread-safe.
at_stretch longest_at_stretch(std::string_view sequence);

}  // namespace tandrel
