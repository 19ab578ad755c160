// `tandrel models`: every species's predictor model with its provenance and validation
// figures. The module describes its own models: Debian's Python runs package/pelvex.py,
// which reads the model files exactly as the predictor does.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/package_option.hpp"
#include "cli/python_tool.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

constexpr const char* module_guard = R"(import os, posix, runpy, sys
host, real_exit = os.getpid(), posix._exit
def _exit(status):
    if os.getpid() == host:
        sys.stderr.write("tandrel: the predictor module called os._exit(%r)\n" % (status,))
        sys.stderr.flush()
        status = 70
    real_exit(status)
posix._exit = os._exit = _exit
sys.argv = sys.argv[1:]
sys.path[0] = os.path.dirname(os.path.abspath(sys.argv[0]))  # as for a script; never "" (.)
runpy.run_path(sys.argv[0], run_name="__main__")
)";

void run_models(const std::string& given) {
    const fs::path dir = package_folder(given);
    const fs::path module = dir / "pelvex.py";
    std::error_code ec;
    if (!fs::is_regular_file(module, ec)) {
        throw cli_failure(exit_predictor, "no predictor module " + module.string());
    }
    // -E -s: the module sees Debian's interpreter without PYTHON* variables or user site. It
    // runs as __main__ under a guard: os._exit, which would end the listing unfinished with
    // any status the module chose (0, with nothing printed), ends it as a failure instead.
    const std::string python = python_program();
    const int status = run_program(
        python, {python, "-E", "-s", "-B", "-c", module_guard, module.string(), "describe"});
    if (status != 0) {
        throw cli_failure(exit_predictor,
                          status == 3 ? "a model of " + dir.string() + " cannot be used"
                                      : "the predictor module in " + dir.string() +
                                            " failed (exit status " + std::to_string(status) + ")");
    }
}

}  // namespace

void add_models_command(CLI::App& app) {
    auto package = std::make_shared<std::string>();
    auto* cmd = app.add_subcommand(
        "models", "List every species's predictor model with its provenance and validation");
    cmd->add_option(
        "--package", *package,
        std::string("folder holding the predictor module pelvex (") + package_default_help + ")");
    // Every command takes -q; the listing is this one's output, on standard output.
    auto quiet = std::make_shared<bool>(false);
    cmd->add_flag("-q,--quiet", *quiet, "accepted for scripts; nothing to silence");
    cmd->callback([package, quiet] { run_models(*package); });
}

}  // namespace tandrel::cli
