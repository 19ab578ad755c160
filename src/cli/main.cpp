// tandrel: command-line front end. Each subcommand lives in its own file.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>

#include "cli/commands.hpp"

int main(int argc, char** argv) {
    CLI::App app{"Tandrel: predicts replication origins in yeast DNA sequences"};
    app.set_version_flag("--version", std::string("tandrel ") + TANDREL_VERSION);
    app.require_subcommand(1);
    tandrel::cli::add_features_command(app);
    tandrel::cli::add_pseknc_command(app);
    tandrel::cli::add_predict_command(app);
    tandrel::cli::add_scan_command(app);
    tandrel::cli::add_train_command(app);
    tandrel::cli::add_models_command(app);
    tandrel::cli::add_sequence_features_command(app);
    tandrel::cli::add_report_command(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version end with 0; every misuse of options with one status.
        return app.exit(e) == 0 ? tandrel::cli::exit_ok : tandrel::cli::exit_usage;
    } catch (const tandrel::cli::cli_failure& e) {
        if (*e.what() != '\0') std::fprintf(stderr, "tandrel: %s\n", e.what());
        return e.status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tandrel: %s\n", e.what());
        return tandrel::cli::exit_bad_input;
    }
    return tandrel::cli::exit_ok;
}
