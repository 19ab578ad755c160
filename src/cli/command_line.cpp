/*
 * Judges the names on a raw command line against those registered in the CLI11 app, and words the
 * complaint when one is unknown. unknown_name walks the arguments once: the first bare word
 * selects the subcommand, later options are looked up in it, and the first miss ends the walk. Its
 * message gets a suggestion from closest, which ranks the candidates by edit distance. The
 * subcommands must be registered before unknown_name or add_version_flags is called, as both read
 * the list at that moment.
 */
#include "cli/command_line.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>

namespace tandrel::cli {

namespace {

// Counts insertions, deletions and substitutions, keeping a single row of the table. Swapped
// letters cost two: "scna" to "scan" is 2.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the overwriting of the row
        // would otherwise lose.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// True for "-5" and "-.5", which are values; false for "-" and "-x".
bool negative_number(std::string_view token) {
    return token.size() > 1 && token[0] == '-' &&
           (std::isdigit(static_cast<unsigned char>(token[1])) != 0 || token[1] == '.');
}

// Every spelling of the options of `app`: "-s", "--species", ... (positionals have none).
std::vector<std::string> option_names(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* opt : app.get_options()) {
        for (const auto& s : opt->get_snames()) names.push_back("-" + s);
        for (const auto& l : opt->get_lnames()) names.push_back("--" + l);
    }
    return names;
}

std::string with_suggestion(std::string message, std::string_view word,
                            const std::vector<std::string>& candidates) {
    if (const auto near = closest(word, candidates)) message += "; did you mean '" + *near + "'?";
    return message;
}

}  // namespace

std::optional<std::string> closest(std::string_view word,
                                   const std::vector<std::string>& candidates) {
    if (word.size() <= 2) return std::nullopt;  // "-x": any letter is one edit away
    // "tarin" may be two edits away and finds "train"; "scna", with four letters, may be only one
    // away and does not find "scan".
    const std::size_t limit = word.size() <= 4 ? 1 : 2;
    std::optional<std::string> best;
    std::size_t best_distance = limit + 1;
    for (const auto& c : candidates) {
        const std::size_t d = edit_distance(word, c);
        // Strictly less, so the earliest candidate wins a tie.
        if (d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
    return best;
}

std::optional<std::string> unknown_name(const CLI::App& app, int argc, const char* const* argv) {
    const CLI::App* command = &app;
    std::string where = "tandrel";
    for (int i = 1; i < argc; ++i) {
        const std::string_view token = argv[i];
        if (token == "--") break;  // what follows are arguments, whatever they look like
        if (token.size() < 2 || token[0] != '-' || negative_number(token)) {
            if (command != &app) continue;  // an argument of the command, or a value
            // The first word names the command.
            std::vector<std::string> commands;
            // The empty filter asks CLI11 for all registered subcommands; without an argument it
            // would list those already parsed, and nothing has been parsed yet.
            for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
            const auto found = std::find(commands.begin(), commands.end(), token);
            if (found == commands.end()) {
                std::string list;
                for (const auto& c : commands) list += (list.empty() ? "" : ", ") + c;
                return with_suggestion("unknown command '" + std::string(token) + "'", token,
                                       commands) +
                       " (commands: " + list + ")";
            }
            command = app.get_subcommand(std::string(token));
            where = "tandrel " + std::string(token);
            continue;
        }
        // Cuts "--window=500" to "--window" and "-t8" to "-t". Without an "=" the whole long token
        // is the name.
        const std::string name(token.substr(0, token[1] == '-' ? token.find('=') : 2));
        if (command->get_option_no_throw(name) != nullptr) continue;
        return with_suggestion("unknown option '" + name + "' for '" + where + "'", name,
                               option_names(*command)) +
               " (see '" + where + " --help')";
    }
    return std::nullopt;
}

void add_version_flags(CLI::App& app, const std::string& text) {
    app.set_version_flag("-V,--version", text);
    for (CLI::App* sub : app.get_subcommands({})) sub->set_version_flag("-V,--version", text);
}

}  // namespace tandrel::cli
