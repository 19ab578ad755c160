// `tandrel features`: the 550 feature values of every record, as the window's feature table
// (columns) or one line per record (rows), optionally with one feature file per record.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/input_files.hpp"
#include "features/example_text.hpp"
#include "features/feature_file.hpp"
#include "features/feature_table.hpp"
#include "features/feature_vector.hpp"

namespace tandrel::cli {

namespace {
struct features_options {
    std::vector<std::string> inputs;
    std::string output;
    std::string feature_dir;
    std::string layout = "columns";
    bool example = false;
    bool print_example = false;
};

// Visits the built-in example or the FASTA inputs.
void for_each_input(const features_options& o,
                    const std::function<void(fasta_record&, const std::string&)>& visit) {
    if (!o.example) return for_each_record(o.inputs, visit);
    for (int i = 0; i < example_record_count; ++i) {
        fasta_record r{std::string(example_records()[i].name),
                       std::string(example_records()[i].sequence)};
        visit(r, "built-in example");
    }
}

void run_features(const features_options& o) {
    if (o.print_example) {
        output_sink out(o.output);
        out.write(example_text("\n") + "\n");
        out.commit();
        return;
    }
    if (o.example && !o.inputs.empty()) {
        throw cli_failure(exit_usage, "--example takes no FASTA files");
    }
    std::filesystem::path dir;
    if (!o.feature_dir.empty()) {
        dir = o.feature_dir;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            throw cli_failure(exit_bad_input, "cannot use feature folder '" + o.feature_dir +
                                                  "': " + (ec ? ec.message() : "not a folder"));
        }
    }
    const bool rows = o.layout == "rows";
    output_sink out(o.output, o.inputs);
    std::vector<std::string> names;
    std::vector<std::vector<double>> vectors;
    long index = 0;
    if (rows) out.write(feature_row_header());
    for_each_input(o, [&](fasta_record& r, const std::string&) {
        auto v = feature_vector(r.sequence);
        if (!dir.empty()) {
            try {
                write_feature_file(dir / ("res" + std::to_string(index) + ".csv"), v);
            } catch (const file_error& e) {
                throw cli_failure(exit_bad_input, e.what());
            }
        }
        ++index;
        if (rows) {
            out.write(feature_row(r.name, v));  // streamed: memory stays flat
        } else {
            names.push_back(std::move(r.name));
            vectors.push_back(std::move(v));
        }
    });
    if (!rows) out.write(feature_table(names, vectors, "\n"));
    out.commit();
}
}  // namespace

void add_features_command(CLI::App& app) {
    auto o = std::make_shared<features_options>();
    auto* cmd = app.add_subcommand(
        "features",
        "Compute the 550 feature values of every FASTA record (PseKNC, lambda 0..50, "
        "and 16 Markov values)");
    cmd->add_option("fasta", o->inputs, "FASTA files, plain or gzip; '-' or none: standard input");
    cmd->add_option("-o,--output", o->output, "write the table to FILE instead of standard output");
    cmd->add_option("--feature-dir", o->feature_dir,
                    "also write one feature file per record, DIR/res<i>.csv (i from 0)");
    cmd->add_option("--layout", o->layout,
                    "columns: the window's feature table (one column per record); rows: one "
                    "line per record, streamed")
        ->check(CLI::IsMember({"columns", "rows"}))
        ->capture_default_str();
    cmd->add_flag("--example", o->example, "use the built-in example (SC_1, SC_2) as input");
    cmd->add_flag("--print-example", o->print_example,
                  "print the built-in example as FASTA and exit");
    cmd->callback([o] { run_features(*o); });
}

}  // namespace tandrel::cli
