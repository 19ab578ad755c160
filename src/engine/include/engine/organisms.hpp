#pragma once
/// The four species, by species index: the index selects the predictor function "p0".."p3".

#include <array>
#include <string_view>

#include "base/domain.hpp"

namespace API {

inline constexpr int species_count = tandrel::domain::species_count;

/// The species list as the window shows it ("Schizosaccharo myces pombe" keeps the window's
/// historical spelling).
inline constexpr std::array<std::string_view, species_count> species_names =
    tandrel::domain::species_list_names;

}  // namespace API
