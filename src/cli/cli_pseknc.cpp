// `tandrel pseknc`: the multi-property PseKNC extractor over any of the twelve property
// tables, one line per record.
#include <CLI/CLI.hpp>

#include <cmath>
#include <set>

#include "cli/commands.hpp"
#include "cli/input_files.hpp"
#include "features/feature_table.hpp"
#include "features/multi_pseknc.hpp"
#include "base/number_format.hpp"

namespace tandrel::cli {

namespace {
// Carries one invocation's settings from option parsing to the run. The callback turns the chosen
// table numbers into flags, computes a block of values per FASTA record, and writes each as a
// comma-separated row; the output is committed only after the last record succeeds.
struct pseknc_options {
    std::vector<std::string> inputs;
    std::string output;
    int lambda = 0;
    double weight = 0.05;
    int type = 1;
    std::vector<int> properties;
    bool quiet = false;  ///< accepted as every command accepts it; nothing to silence
};

// Maps 1-based table numbers to zero-based flags: 3,9,11 sets entries 2, 8 and 10. The subtraction
// relies on the option's 1..12 range check to stay in bounds. An empty list leaves every flag
// zero.
table_selection parse_selection(const std::vector<int>& properties) {
    table_selection select{};
    for (int p : properties) {
        if (select[p - 1] == 1) {
            throw cli_failure(exit_usage,
                              "--properties names table " + std::to_string(p) + " twice");
        }
        select[p - 1] = 1;
    }
    return select;
}

void run_pseknc(const pseknc_options& o) {
    // "nan" and "inf" parse as doubles, so the option parser alone does not stop them.
    if (!std::isfinite(o.weight)) throw cli_failure(exit_usage, "--weight must be a finite number");
    const auto select = parse_selection(o.properties);
    output_sink out(o.output, o.inputs);
    for_each_record(o.inputs, [&](fasta_record& r, const std::string& source) {
        std::vector<double> block;
        try {
            // Only domain errors gain the source and record name here; other exceptions pass
            // through unchanged.
            block = tztq(r.sequence, o.lambda, o.type, o.weight, select);
        } catch (const pseknc_domain_error& e) {
            throw cli_failure(exit_bad_input, record_message(source, r.name, e.what()));
        }
        // The row layout's name quoting, then the block's values.
        std::string line = feature_row_name(r.name);
        // The name comes first, so a comma before each value leaves none trailing.
        for (double x : block) {
            line += ',';
            append_table_value(line, x);
        }
        line += '\n';
        out.write(line);
    });
    // Any exception above skips this call.
    out.commit();
}
}  // namespace

void add_pseknc_command(CLI::App& app) {
    // The options bind to these fields by reference and are filled after this function returns;
    // the callback's shared copy keeps them alive.
    auto o = std::make_shared<pseknc_options>();
    auto* cmd = app.add_subcommand(
        "pseknc",
        "Multi-property PseKNC over trinucleotides: 64 composition values and the "
        "correlation values of the chosen property tables, one line per record");
    cmd->add_option("fasta", o->inputs, "FASTA files, plain or gzip; '-' or none: standard input");
    cmd->add_option("-o,--output", o->output, "write to FILE instead of standard output");
    cmd->add_option("--lambda", o->lambda, "highest correlation tier (0 or more)")
        ->required()
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--weight", o->weight, "weight w of the correlation values")
        ->capture_default_str();
    cmd->add_option("--type", o->type,
                    "1: parallel correlation over the tables together; 2: series correlation "
                    "per table")
        ->required()
        ->check(CLI::IsMember({1, 2}));
    // Without the extra-args limit, a vector option would also take the words after it: in
    // "--properties 3,9 a.fa", a.fa must remain an input file.
    cmd->add_option("--properties", o->properties,
                    "property tables 1..12, comma-separated (e.g. 3,9,11)")
        ->delimiter(',')
        ->allow_extra_args(false)
        ->check(CLI::Range(1, 12));
    // Every command takes -q; this one says nothing on standard error but its errors.
    cmd->add_flag("-q,--quiet", o->quiet, "accepted for scripts; nothing to silence");
    cmd->callback([o] { run_pseknc(*o); });
}

}  // namespace tandrel::cli
