#pragma once
/// Written by tools/generate_domain.py from src/base/domain.json; do not edit.
/// The domain constants and the species table, by species index (the index selects the
/// predictor "p<index>" and the model file "<stem>.json").

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tandrel::domain {

inline constexpr int feature_count = 550;               ///< values in a feature vector
inline constexpr int pseknc_value_count = 534;          ///< positions 0..533; Markov values after
inline constexpr std::size_t min_sequence_length = 55;  ///< least bases accepted
inline constexpr std::string_view version = "1.1.0";
inline constexpr int species_count = 4;

/// Binomial names.
inline constexpr std::array<std::string_view, species_count> species_names = {
    "Schizosaccharomyces pombe", "Kluyveromyces lactis", "Saccharomyces cerevisiae",
    "Pichia pastoris"};
/// The names as the window's species list shows them.
inline constexpr std::array<std::string_view, species_count> species_list_names = {
    "Schizosaccharo myces pombe", "Kluyveromyces lactis", "Saccharomyces cerevisiae",
    "Pichia pastoris"};
/// Model file stems: models/<stem>.json.
inline constexpr std::array<std::string_view, species_count> model_stems = {
    "s_pombe", "k_lactis", "s_cerevisiae", "p_pastoris"};

/// Model files: the largest accepted (8 MiB; a model file is some tens of kB), the name of
/// a species's sequence model (models/<stem>_sequence.json, beside its feature-file model)
/// and the format versions read by each model kind.
inline constexpr std::uintmax_t model_file_max_bytes = 8388608;
inline constexpr std::string_view sequence_model_suffix = "_sequence.json";
inline constexpr std::array<int, 2> feature_model_format_versions = {1, 2};
inline constexpr int sequence_model_format_version = 3;

inline constexpr std::string_view feature_file_prefix = "res";
inline constexpr std::string_view feature_file_suffix = ".csv";

/// The feature file of record `index` (from 0): "res<index>.csv".
inline std::string feature_file_name(std::uint64_t index) {
    return std::string(feature_file_prefix) + std::to_string(index) +
           std::string(feature_file_suffix);
}

}  // namespace tandrel::domain
