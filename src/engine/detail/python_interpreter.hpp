#pragma once
/// Start-up of the embedded interpreter and the text of its exceptions. Python-free header;
/// every function must run on the thread that started the interpreter.

#include <string>

#include "engine/api.hpp"

namespace API::detail {

/// Starts the interpreter once per process, isolated from the environment: program name the
/// running executable, module search path exactly `path` (package folder first), no site
/// import, no bytecode files, no signal handlers. Returns "" when the interpreter runs
/// (also when it already ran), else why it did not start; a failed start is final for the
/// process.
std::string start_interpreter(const search_path& path);

/// True when the interpreter is running.
bool interpreter_running();

/// The pending Python exception as one line, "Type: message (file.py, line n)", and clears
/// it; "unknown Python error" when none is pending.
std::string take_python_error();

}  // namespace API::detail
