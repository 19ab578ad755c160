#pragma once
/// Motif and composition features of one DNA window, as the sequence model sees it.
///
/// S. cerevisiae origins are ARS elements: an 11-base ARS consensus sequence (ACS, core
/// WTTTAYRTTTW on its T-rich strand) bound by ORC, followed 3' on that strand by the
/// B elements, an easily unwound, A/T-rich stretch with poly(dA:dT) tracts. The features
/// describe the best match of an ACS position weight matrix on either strand, the near
/// matches of the core, and the flanks on both sides of the best match, read on the strand
/// of that match (so that "B side" always means 3' of the T-rich ACS strand).
///
/// Every feature is computed from integer counts and fixed-order sums, so the same window
/// and definition give the same doubles on every platform; the Python mirror in
/// package/pelvex_sequence.py follows the same order and gives the same bits.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "models/island_features.hpp"

namespace tandrel {

/// What the features need to know; read from a model file's "features" object.
struct sequence_feature_definition {
    /// Log-odds of A, C, G, T at each position of the ACS matrix (T-rich strand, 5' to 3').
    std::vector<std::array<double, 4>> pwm;
    /// The ACS core as IUPAC letters (A C G T W S R Y K M N), T-rich strand.
    std::string core = "WTTTAYRTTTW";
    int core_mismatches = 1;  ///< near matches of the core: at most this many mismatches
    int b_side = 150;         ///< bases 3' of the best match (the B-element side)
    int c_side = 100;         ///< bases 5' of the best match
    int tract_min = 5;        ///< shortest poly(dA) or poly(dT) run counted as a tract
    /// Set for origins without a motif (S. pombe): the AT-island features of
    /// features/island_features.hpp replace the ACS features, and the fields above are unused.
    std::optional<island_feature_definition> island;
};

/// Number of motif features of a window.
inline constexpr std::size_t motif_feature_count = 16;

/// Names of the features, in the order `sequence_features` writes them.
const std::vector<std::string>& sequence_feature_names();

/// Number of features (the size of `sequence_feature_names()`): `motif_feature_count`.
inline constexpr std::size_t sequence_feature_count() {
    return motif_feature_count;
}

/// Checks a definition; returns "" when it can be used, else what is wrong with it.
std::string check_definition(const sequence_feature_definition& definition);

/// The features of `window` (upper-case A/C/G/T only, at least as long as the matrix and
/// the core) written to `out` (size `sequence_feature_count()`). Throws
/// std::invalid_argument for another letter or a window that is too short. The definition
/// must have passed `check_definition`. Pure and thread-safe.
void sequence_features(std::string_view window, const sequence_feature_definition& definition,
                       std::span<double> out);

/// The best match of the ACS matrix in a window: its start (bases from the window's start),
/// strand (reverse: on the complementary strand, so the T-rich strand of the ACS reads
/// leftwards) and score, as `pwm_best` finds it (same ties).
struct acs_match {
    std::size_t start = 0;
    std::size_t width = 0;  ///< the matrix's
    bool reverse = false;
    double score = 0.0;
};

/// The best ACS match of `window` under an ACS definition; nothing for an AT-island
/// definition, a window shorter than the matrix or one with a letter other than A, C, G, T.
/// Pure.
std::optional<acs_match> best_acs_match(std::string_view window,
                                        const sequence_feature_definition& definition);

/// Convenience form returning a new vector.
std::vector<double> sequence_features(std::string_view window,
                                      const sequence_feature_definition& definition);

/// Names of the features that `window_features` writes for `definition`: the AT-island
/// features when it has an island family, else the ACS features.
const std::vector<std::string>& window_feature_names(const sequence_feature_definition& definition);

/// Number of features `window_features` writes for `definition`.
std::size_t window_feature_count(const sequence_feature_definition& definition);

/// Shortest window the features of `definition` accept (bases).
std::size_t window_minimum_length(const sequence_feature_definition& definition);

/// The features of `window` under `definition` (either family) written to `out` (size
/// `window_feature_count(definition)`); throws as `sequence_features` or `island_features`.
/// Pure and thread-safe.
void window_features(std::string_view window, const sequence_feature_definition& definition,
                     std::span<double> out);

}  // namespace tandrel
