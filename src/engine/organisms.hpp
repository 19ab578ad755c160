#pragma once
/// The four species, by species index: the index selects the predictor function "p0".."p3".

#include <array>
#include <string_view>

namespace API {

inline constexpr int species_count = 4;

/// The species list as the window shows it ("Schizosaccharo myces pombe" keeps the window's
/// historical spelling).
inline constexpr std::array<std::string_view, species_count> species_names = {
    "Schizosaccharo myces pombe",
    "Kluyveromyces lactis",
    "Saccharomyces cerevisiae",
    "Pichia pastoris",
};

}  // namespace API
