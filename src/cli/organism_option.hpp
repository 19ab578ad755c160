#pragma once
/// The species argument of the prediction commands.

#include <string>

namespace tandrel::cli {

/// The species index (0..3) that `text` names: the index itself, or a species name of the
/// window's list (also "Schizosaccharomyces pombe" without the list's stray space),
/// case-insensitive, spaces collapsed, any prefix that fits one species only. Throws
/// cli_failure (exit_usage) naming the choices.
int parse_species(const std::string& text);

/// The species' name for messages, as biologists write it ("Schizosaccharomyces pombe").
/// `species` 0..3; throws std::out_of_range otherwise.
std::string species_binomial(int species);

}  // namespace tandrel::cli
