#pragma once
/// Conventions of the command line shared by every subcommand: a mistyped command or option
/// is named as such, with the closest real one when it is close, before CLI11 would
/// complain about something else (a required option, say); every command knows -V.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace tandrel::cli {

/// The candidate nearest to `word` when it is close enough to be a likely typo (at most two
/// edits, fewer for short words), or nothing. Pure.
std::optional<std::string> closest(std::string_view word,
                                   const std::vector<std::string>& candidates);

/// Why `argv` cannot be meant for `app` (an unknown command, or an option that the chosen
/// command does not have), as one line for standard error, or nothing when every command and
/// option name is known. Values are not judged: that is the parser's business.
std::optional<std::string> unknown_name(const CLI::App& app, int argc, const char* const* argv);

/// Gives `app` and each of its subcommands -V/--version printing `text`.
void add_version_flags(CLI::App& app, const std::string& text);

}  // namespace tandrel::cli
