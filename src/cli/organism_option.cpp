#include "cli/organism_option.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "engine/organisms.hpp"
#include "base/domain.hpp"

namespace tandrel::cli {

namespace {

// Lower case, no leading or trailing spaces, one space between words.
std::string normalise(std::string_view text) {
    std::string out;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return out;
}

// Names under which a species is also known: Pichia pastoris was moved to the genus
// Komagataella, and the strains sequenced as "P. pastoris" (GS115, CBS 7435) are K. phaffii.
constexpr std::pair<int, std::string_view> other_names[] = {{3, "Komagataella phaffii"}};

// Every spelling that names a species: the list's own, the binomial as biologists write it
// (the list splits "Schizosaccharomyces"), its abbreviation ("s. pombe") and the epithet
// alone ("pombe"); with `others`, only those of the other names a species is known by.
std::vector<std::pair<int, std::string>> spellings(bool others) {
    constexpr auto binomials = tandrel::domain::species_names;
    std::vector<std::pair<int, std::string>> all;
    const auto add = [&](int k, std::string_view name) {
        const std::string binomial = normalise(name);
        const std::string epithet = binomial.substr(binomial.find(' ') + 1);
        all.emplace_back(k, binomial);
        all.emplace_back(k, binomial.substr(0, 1) + ". " + epithet);
        all.emplace_back(k, epithet);
    };
    if (others) {
        for (const auto& [k, name] : other_names) add(k, name);
        return all;
    }
    for (int k = 0; k < API::species_count; ++k) {
        all.emplace_back(k, normalise(API::species_names[k]));
        add(k, binomials[k]);
    }
    return all;
}

std::string species_list() {
    std::string list;
    for (int k = 0; k < API::species_count; ++k) {
        list += (k ? ", " : "") + std::to_string(k) + " '" + species_binomial(k) + "'";
    }
    return list;
}

}  // namespace

int parse_species(const std::string& text) {
    const std::string key = normalise(text);
    if (key.size() == 1 && key[0] >= '0' && key[0] < '0' + API::species_count) return key[0] - '0';
    // The list's names first, so that a start that fitted one species ("k") still does;
    // the other names only for what fits none of them.
    std::array<bool, API::species_count> fits{};
    std::ptrdiff_t found = 0;
    for (const bool others : {false, true}) {
        if (key.empty() || found > 0) break;
        for (const auto& [k, name] : spellings(others))
            fits[k] |= name.compare(0, key.size(), key) == 0;
        found = std::count(fits.begin(), fits.end(), true);
    }
    if (found == 1)
        return static_cast<int>(std::find(fits.begin(), fits.end(), true) - fits.begin());
    std::string why = found == 0 ? "unknown species '" + text + "'"
                                 : "species '" + text + "' fits more than one name";
    throw cli_failure(exit_usage, why + "; choose one of " + species_list() +
                                      " (a unique start of the name is enough)");
}

std::string species_binomial(int species) {
    return std::string(tandrel::domain::species_names.at(static_cast<std::size_t>(species)));
}

}  // namespace tandrel::cli
