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

/// A child process started by `spawn_tool`: its id and the parent's ends of pipes to its
/// standard input, output and error.
struct spawned_tool {
    int pid = -1;
    int in = -1;
    int out = -1;
    int err = -1;
};

/// Starts `program` with `args` in `cwd` (empty: inherited) with all three standard streams
/// on pipes; the signals in `ignored` start ignored in the child, as under nohup or in a
/// background job.
spawned_tool spawn_tool(const std::string& program, const std::vector<std::string>& args,
                        const std::string& cwd = "", const std::vector<int>& ignored = {});

/// Waits at most `seconds` for the child to end; returns its exit status, -1 when a signal
/// ended it, or -2 when it was still running (it is then killed). Closes the pipes that are
/// still open after reading what is left of standard output and error into `out`, `err`.
int wait_tool(spawned_tool& child, double seconds, std::string* out = nullptr,
              std::string* err = nullptr);

/// Whether process `pid` catches signal `s` (its handler is installed), waited for up to 30 s:
/// a signal sent earlier would test how fast the program starts (slow under sanitizers on a
/// busy machine), not what it does with the signal.
bool catches_signal(int pid, int s);

/// The lines of a text, each without its '\n'; a last line without '\n' is dropped.
std::vector<std::string> split_lines(const std::string& text);

/// Whole contents of a file ("" when it cannot be read).
std::string read_file(const std::string& path);
/// Writes a file whole; fails the calling test on error.
void write_file(const std::string& path, const std::string& content);

}  // namespace tandrel::testing
