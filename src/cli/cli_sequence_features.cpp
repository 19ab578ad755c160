// `tandrel sequence-features`: the motif features of the sequence model for every record, or
// for every window of a genome, as CSV. Training reads its features from here, so that the
// numbers it learns from are exactly the ones the model is later evaluated on.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/csv_field.hpp"
#include "cli/input_files.hpp"
#include "features/fasta_reader.hpp"
#include "features/genome_windows.hpp"
#include "cli/interrupt_guard.hpp"
#include "models/sequence_model.hpp"
#include "models/sequence_features.hpp"

namespace tandrel::cli {

namespace {

struct sequence_features_options {
    std::vector<std::string> inputs;
    std::string definition;
    std::string output;
    long window = 0;
    long step = 50;
    bool probability = false;
    bool quiet = false;  ///< accepted as every command accepts it; nothing to silence
};

// Full round-trip precision: the reader gets back the very doubles computed here.
void append_row(std::string& line, const std::string& name, const std::vector<double>& values) {
    line.append(name);
    char buffer[32];
    for (double v : values) {
        std::snprintf(buffer, sizeof buffer, ",%.17g", v);
        line.append(buffer);
    }
    line.push_back('\n');
}

void run_sequence_features(const sequence_features_options& o) {
    sequence_feature_definition d;
    std::optional<models::sequence_model> model;
    try {
        if (o.probability) {
            model.emplace(models::sequence_model::load(o.definition));
            d = model->definition();
        } else {
            d = models::load_feature_definition(o.definition);
        }
    } catch (const models::model_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
    if (o.window > 0 && o.window < static_cast<long>(window_minimum_length(d))) {
        throw cli_failure(exit_usage, "--window is shorter than the ACS matrix or core");
    }
    std::vector<std::string> inputs = o.inputs;
    inputs.push_back(o.definition);
    output_sink out(o.output, inputs);
    std::string header = "name";
    for (const auto& n : window_feature_names(d)) header += "," + n;
    if (model) header += ",probability";
    out.write(header + "\n");
    std::vector<double> values(window_feature_count(d));
    // Features, then the model's probability of the same window when asked for (a model
    // that reads the window's context finds it in the record).
    auto compute = [&](std::string_view record, std::size_t start, std::size_t width) {
        values.resize(window_feature_count(d));
        window_features(record.substr(start, width), d, values);
        if (!model) return;
        const double p = model->probability_in_record(record, start, width, false);
        if (!(p >= 0.0 && p <= 1.0)) {  // NaN from extreme numbers in the model file
            throw std::invalid_argument("the model gives " + std::to_string(p) +
                                        ", not a probability");
        }
        values.push_back(p);
    };
    std::string line;
    // Windows read N and the IUPAC codes as a scan does; a window holding one is not scored.
    fasta_dialect dialect = command_line_dialect();
    if (o.window > 0) dialect.sequence_letters = genome_dialect().sequence_letters;
    std::size_t skipped = 0;
    for_each_record(o.inputs, dialect, [&](fasta_record& r, const std::string& source) {
        const std::string_view seq = r.sequence;
        if (o.window <= 0) {
            try {
                compute(seq, 0, seq.size());
            } catch (const std::invalid_argument& e) {
                throw cli_failure(exit_bad_input, record_message(source, r.name, e.what()));
            }
            line.clear();
            append_row(line, csv_field(r.name), values);
            out.write(line);
            return;
        }
        // The windows and names of every command: see features/genome_windows.hpp.
        const window_grid grid{static_cast<std::size_t>(o.window),
                               static_cast<std::size_t>(o.step)};
        line.clear();
        for_each_window(seq, grid, [&](std::size_t, std::size_t start, bool clean) {
            if (!clean) {
                ++skipped;
                return;
            }
            const std::string window = window_name(r.name, start, grid.width);
            try {
                compute(seq, start, grid.width);
            } catch (const std::invalid_argument& e) {
                throw cli_failure(exit_bad_input, record_message(source, window, e.what()));
            }
            append_row(line, csv_field(window), values);
            if (line.size() > (1u << 20)) {
                // A long chromosome is many minutes of windows: signals are checked here,
                // not only between records.
                interrupt_guard::check();
                out.write(line);
                line.clear();
            }
        });
        out.write(line);
    });
    out.commit();
    if (skipped > 0) {
        std::fprintf(stderr, "tandrel: %zu windows skipped (a letter other than A, C, G, T)\n",
                     skipped);
    }
}

}  // namespace

void add_sequence_features_command(CLI::App& app) {
    auto o = std::make_shared<sequence_features_options>();
    auto* cmd = app.add_subcommand(
        "sequence-features",
        "Compute the sequence model's motif features (ACS matrix and core matches, "
        "poly(dA:dT) tracts and flank composition, or the AT-island features of origins "
        "without a motif) of every FASTA record or window, as CSV");
    cmd->add_option("fasta", o->inputs, "FASTA files, plain or gzip; '-' or none: standard input");
    cmd->add_option("--definition", o->definition,
                    "model file (or JSON with its \"features\" object) that defines the features")
        ->required();
    cmd->add_option("-o,--output", o->output, "write the CSV to FILE instead of standard output");
    cmd->add_option("--window", o->window,
                    "score windows of this many bases along each record instead of whole records "
                    "(names chrom:start-end, 1-based, inclusive)")
        ->check(CLI::Range(0L, 1L << 30));
    cmd->add_option("--step", o->step, "bases between window starts")
        ->check(CLI::Range(1L, 1L << 30))
        ->capture_default_str();
    cmd->add_flag("--probability", o->probability,
                  "add a last column with the probability of the model given as --definition");
    // Every command takes -q; this one says nothing on standard error but its errors.
    cmd->add_flag("-q,--quiet", o->quiet, "accepted for scripts; nothing to silence");
    cmd->callback([o] { run_sequence_features(*o); });
}

}  // namespace tandrel::cli
