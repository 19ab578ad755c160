// tandrel: command-line front end. Each subcommand lives in its own file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "cli/command_line.hpp"
#include "cli/commands.hpp"
#include "cli/interrupt_guard.hpp"
#include "base/message_text.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Tandrel: predicts replication origins in yeast DNA sequences"};
    app.name("tandrel");
    app.require_subcommand(1);
    tandrel::cli::add_features_command(app);
    tandrel::cli::add_pseknc_command(app);
    tandrel::cli::add_predict_command(app);
    tandrel::cli::add_scan_command(app);
    tandrel::cli::add_train_command(app);
    tandrel::cli::add_models_command(app);
    tandrel::cli::add_sequence_features_command(app);
    tandrel::cli::add_report_command(app);
    tandrel::cli::add_version_flags(app, std::string("tandrel ") + TANDREL_VERSION);
    if (argc < 2) {
        // Alone, the program says what it can do.
        std::fputs(app.help().c_str(), stdout);
        return tandrel::exit_ok;
    }
    if (const auto misuse = tandrel::cli::unknown_name(app, argc, argv)) {
        std::fprintf(stderr, "tandrel: %s\n",
                     tandrel::message_text(*misuse, std::string::npos).c_str());
        return tandrel::exit_usage;
    }
    // Every command ends in order on Ctrl-C, SIGTERM and SIGHUP; those that run Python tools
    // wait for the tool, passing the signal on (see run_program).
    std::optional<tandrel::cli::interrupt_guard> guard;
    guard.emplace();
    try {
        try {
            app.parse(argc, argv);
        } catch (const tandrel::command_failure&) {
            // A read cut short by the signal reports as an input error; say what happened.
            tandrel::cli::interrupt_guard::check();
            throw;
        } catch (const std::exception&) {
            tandrel::cli::interrupt_guard::check();
            throw;
        }
    } catch (const CLI::ParseError& e) {
        // Help and version end with 0; every misuse of options with one status, said as the
        // program's other messages are.
        if (e.get_exit_code() == 0) {
            app.exit(e);
            return tandrel::exit_ok;
        }
        std::string where = "tandrel";
        for (const CLI::App* sub : app.get_subcommands({})) {
            if (sub->get_name() == argv[1]) where += " " + sub->get_name();
        }
        std::fprintf(stderr, "tandrel: %s (see '%s --help')\n",
                     tandrel::message_text(e.what(), std::string::npos).c_str(), where.c_str());
        return tandrel::exit_usage;
    } catch (const tandrel::command_failure& e) {
        // User text inside (names, paths) must not drive the terminal.
        if (*e.what() != '\0') {
            std::fprintf(stderr, "tandrel: %s\n",
                         tandrel::message_text(e.what(), std::string::npos).c_str());
        }
        return e.status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tandrel: %s\n",
                     tandrel::message_text(e.what(), std::string::npos).c_str());
        return tandrel::exit_bad_input;
    }
    return tandrel::exit_ok;
}
