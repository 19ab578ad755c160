#pragma once
// Runs the command-line tool as a child process, with optional standard input, and
// collects its exit status, standard output and standard error.

#include <string>
#include <vector>

namespace tandrel::testing {

struct tool_result {
    int status = -1;  ///< exit status, or -1 when the child did not exit normally
    std::string out;
    std::string err;
};

/// Runs `program` with `args` in the working directory `cwd` (empty: inherited), feeding
/// `input` on standard input. Blocks until the child ends.
tool_result run_tool(const std::string& program, const std::vector<std::string>& args,
                     const std::string& input = "", const std::string& cwd = "");

/// The lines of a text, each without its '\n'; a last line without '\n' is dropped.
std::vector<std::string> split_lines(const std::string& text);

/// Whole contents of a file ("" when it cannot be read).
std::string read_file(const std::string& path);
/// Writes a file whole; fails the calling test on error.
void write_file(const std::string& path, const std::string& content);

}  // namespace tandrel::testing
