#pragma once
/// The feature file read by the predictor module: 551 ASCII lines ending in CR LF.
/// Line 1 ",0"; then "p,k" for positions 0..533 with k the value's whole thousandths;
/// then "p,%.6g" for the Markov positions 534..549 ("nan" for a missing letter).

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tandrel {

/// The exact bytes of the feature file of a 550-value vector. Throws std::invalid_argument
/// for a vector of another length or a value outside 0..1 (NaN only at the Markov positions
/// 534..549). Pure, thread-safe.
std::string feature_file_text(std::span<const double> vector);

/// Writes the feature file whole (temporary name, then rename), removing any older file of
/// that name first. Throws file_error when it cannot be written, so a stale file of the same
/// name is never taken for this one.
/// Thread-safe for distinct paths.
void write_feature_file(const std::filesystem::path& path, std::span<const double> vector);

/// The 550 values of a feature vector as a feature file holds them, which is what the
/// predictor scores: positions 0..533 as whole thousandths 0..1000 (as doubles), positions
/// 534..549 the Markov values at six significant digits (NaN kept). Throws
/// std::invalid_argument for a vector of another length or a PseKNC value outside 0..1. Pure,
/// thread-safe.
std::vector<double> to_file_units(const std::vector<double>& vector);

}  // namespace tandrel
