#pragma once
/// Running the Python side of Tandrel (the training tools, the predictor module's own
/// description) as child processes of Debian's interpreter, without a shell.

#include <filesystem>
#include <string>
#include <vector>

namespace tandrel::cli {

/// The interpreter that runs the Python tools: $TANDREL_PYTHON when set and not empty, else
/// the one the program was built with (Debian's /usr/bin/python3 unless the build chose
/// another), never a python3 found on PATH (a pyenv or venv build lacks the Debian packages
/// that training needs). Thread-safe as long as nobody changes the environment.
std::string python_program();

/// The running program's own file (/proc/self/exe, links resolved). Throws cli_failure
/// (exit status 2) when it cannot be read.
std::filesystem::path self_executable();

/// Runs `program` with the arguments `args` (args[0] is the program's name as it sees it)
/// through fork and execv: no shell, standard streams shared with this process. Waits for
/// it and returns its exit status. Throws cli_failure (exit status 2) when the program
/// cannot be started or is ended by a signal. Not thread-safe (forks the process).
int run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace tandrel::cli
