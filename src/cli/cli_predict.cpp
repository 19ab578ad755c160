// `tandrel predict`: the whole road from FASTA to one verdict per record, through the same
// engine as the window: features, feature files in a private folder, labels from the
// predictor module (and its probabilities when it offers them).
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.hpp"
#include "cli/input_files.hpp"
#include "cli/interrupt_guard.hpp"
#include "cli/predict_progress.hpp"
#include "cli/scan_windows.hpp"
#include "cli/organism_option.hpp"
#include "cli/package_option.hpp"
#include "cli/temporary_folder.hpp"
#include "engine/api.hpp"
#include "features/atomic_file.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

struct predict_options {
    std::string species;
    std::vector<std::string> inputs;
    std::string output;
    std::string package;
    int batch_size = 1000;
    std::size_t window = 0;  ///< scan width in bases; 0: each record whole
    std::size_t step = 0;    ///< scan step; 0: the width
};

std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// The loaded predictor, checked once before any input is read.
class predictor {
  public:
    predictor(const std::string& package, int species, const fs::path& feature_dir)
        : engine_(API::search_path{package}), species_(species) {
        if (!engine_.predictor_loaded()) throw cli_failure(exit_predictor, engine_.last_error());
        const std::string function = "p" + std::to_string(species);
        if (!engine_.has_function(function.c_str())) {
            throw cli_failure(exit_predictor, "the predictor module in " + package +
                                                  " has no function '" + function + "'");
        }
        scored_ = engine_.has_function("score_files");
        if (engine_.has_function("warning")) {
            const auto warning = engine_.module_text("warning", species);
            if (!warning) throw cli_failure(exit_predictor, engine_.last_error());
            if (!warning->empty()) {
                // The module's text is the whole warning ("warning: the ... model ..."); only a
                // text that does not say so itself gets the word.
                const std::string text = one_line(*warning);
                const bool worded = text.rfind("warning", 0) == 0;
                std::fprintf(stderr, "tandrel: %s%s\n", worded ? "" : "warning: ", text.c_str());
            }
        }
        engine_.set_feature_dir(feature_dir);
    }

    /// The verdict lines of one batch, "name,P" or "name,N", with ",0.8731" behind when the
    /// module gives probabilities.
    std::string classify(const std::vector<std::string>& names,
                         const std::vector<std::string>& sources,
                         const std::vector<std::string>& sequences, predict_progress& progress) {
        const int n = static_cast<int>(sequences.size());
        try {
            engine_.start(n, sequences);  // the vectors themselves are not needed here
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, std::string("feature file: ") + e.what());
        }
        const auto labels = engine_.pse_api(species_, progress);
        if (!labels) {
            const int i = engine_.failed_index();
            if (i < 0) throw cli_failure(exit_predictor, engine_.last_error());
            throw cli_failure(
                exit_predictor,
                record_message(sources[i], names[i], "predictor failed: " + engine_.last_error()));
        }
        std::optional<std::vector<double>> probabilities;
        if (scored_) {
            probabilities = engine_.probabilities(species_);
            if (!probabilities) {
                throw cli_failure(exit_predictor, engine_.last_error() + " (records '" +
                                                      names.front() + "' to '" + names.back() +
                                                      "' of " + sources.front() + ")");
            }
        }
        std::string text;
        for (int i = 0; i < n; ++i) {
            text += names[i];
            text += (*labels)[i] != 0 ? ",P" : ",N";
            if (probabilities) {
                char p[32];
                std::snprintf(p, sizeof p, ",%.4f", (*probabilities)[i]);
                text += p;
            }
            text += '\n';
        }
        return text;
    }

  private:
    API::api engine_;
    int species_;
    bool scored_ = false;
};

void run_predict_guarded(const predict_options& o) {
    // A reader that stops early (`| head`) makes the next write fail instead of killing the
    // process, so the temporary folder is still removed.
    std::signal(SIGPIPE, SIG_IGN);
    const int species = parse_species(o.species);
    const std::string package = package_folder(o.package);
    // Feature files never go to the working directory, where res*.csv may be the user's.
    const temporary_folder work("tandrel-predict-");
    predictor model(package, species, work.path());
    output_sink out(o.output);
    predict_progress progress;

    // Records go through the engine in batches, so memory stays bounded on whole genomes.
    std::vector<std::string> names, sources, sequences;
    const auto flush = [&] {
        interrupt_guard::check();
        out.write(model.classify(names, sources, sequences, progress));
        interrupt_guard::check();
        names.clear();
        sources.clear();
        sequences.clear();
    };
    const auto add = [&](std::string name, const std::string& source, std::string sequence) {
        names.push_back(std::move(name));
        sources.push_back(source);
        sequences.push_back(std::move(sequence));
        if (static_cast<int>(sequences.size()) == o.batch_size) flush();
    };
    for_each_record(o.inputs, [&](fasta_record& r, const std::string& source) {
        if (o.window == 0) return add(std::move(r.name), source, std::move(r.sequence));
        for (const auto& w :
             scan_windows(r.sequence.size(), o.window, o.step ? o.step : o.window)) {
            add(window_name(r.name, w), source, r.sequence.substr(w.start, w.width));
        }
    });
    if (!sequences.empty()) flush();
    progress.finish();
    out.commit();
}

void run_predict(const predict_options& o) {
    const interrupt_guard guard;
    try {
        run_predict_guarded(o);
    } catch (const cli_failure&) {
        // A read cut short by the signal reports as an input error; say what happened.
        interrupt_guard::check();
        throw;
    }
}

}  // namespace

void add_predict_command(CLI::App& app) {
    auto o = std::make_shared<predict_options>();
    auto* cmd = app.add_subcommand(
        "predict",
        "Predict replication origins: one line per FASTA record, name,P or name,N "
        "(and the probability of an origin when the model gives one)");
    cmd->add_option("-s,--species", o->species,
                    "species index 0..3 or name (unique start, any case): 0 Schizosaccharomyces "
                    "pombe, 1 Kluyveromyces lactis, 2 Saccharomyces cerevisiae, 3 Pichia "
                    "pastoris")
        ->required();
    cmd->add_option("fasta", o->inputs, "FASTA files, plain or gzip; '-' or none: standard input");
    cmd->add_option("-o,--output", o->output,
                    "write the verdicts to FILE instead of standard output");
    cmd->add_option("--package", o->package,
                    "folder holding the predictor module pelvex (default: ./package, else the "
                    "package installed with the program)");
    cmd->add_option("--batch-size", o->batch_size, "records per round through the predictor")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    cmd->add_option("--window", o->window,
                    "scan each record in windows of this many bases (55 or more) and predict "
                    "every window, named record:start-end")
        ->check(CLI::Range(std::size_t{55}, std::size_t{100000000}));
    cmd->add_option("--step", o->step,
                    "bases from one scan window to the next (default: the width)")
        ->check(CLI::PositiveNumber);
    cmd->callback([o] {
        if (o->step != 0 && o->window == 0) throw cli_failure(exit_usage, "--step needs --window");
        run_predict(*o);
    });
}

}  // namespace tandrel::cli
