// `tandrel train`: new predictor models (feature-file and sequence) from a lab's own origins. The
// work is done by tools/models/train_model.py under Debian's Python (scikit-learn); it calls this
// same program back for the features, so that training sees exactly the feature files the
// predictor reads.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.hpp"
#include "cli/input_files.hpp"
#include "cli/python_tool.hpp"
#include "cli/organism_option.hpp"
#include "base/install_paths.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

// Filled by CLI11 during parsing and read by run_train afterwards. An empty string or list means
// the option was not given, and such an option is left off the tool's command line.
struct train_options {
    std::string species;
    std::string positives;
    std::string positives_bed;
    std::string genome;
    std::string anchors;
    std::string negatives;
    std::vector<std::string> exclude_bed;
    // Unset options are not passed on: the tool's defaults are the training settings
    // (tools/training/settings.py), defined there once.
    std::string lengths;
    // Optional because 0 is a valid choice for the counts and the margin: --random 0 must reach
    // the tool, while an option left out must not.
    std::optional<int> at_matched;
    std::optional<int> random;
    std::optional<int> margin;
    std::optional<int> seed;
    std::string output;
    std::string report;
    std::string tools_dir;
    bool quiet = false;
};

// Finds the training script or fails with exit_bad_input. A folder given with --tools-dir is taken
// as it is, with no fall back to the installed tools when the script is not in it; the search for
// those runs only without that option.
fs::path training_tool(const train_options& o) {
    fs::path dir = o.tools_dir;
    if (dir.empty()) {
        const tandrel::found_path installed =
            tandrel::find_training_tools(tandrel::program_folder());
        if (!installed) {
            throw cli_failure(exit_bad_input, "cannot find the training tools: looked in " +
                                                  installed.places() +
                                                  " (give their folder with --tools-dir)");
        }
        dir = installed.path;
    }
    // The error code keeps the test from throwing, so an unreachable folder ends in the same
    // message as a missing script.
    std::error_code ec;
    const fs::path tool = dir / "models" / "train_model.py";
    if (!fs::is_regular_file(tool, ec)) {
        throw cli_failure(exit_bad_input, "cannot find the training tool " + tool.string() +
                                              " (give the tools' folder with --tools-dir)");
    }
    return tool;
}

// The report folder defaults to the model file's name without ".json", plus "_report".
std::string report_folder(const train_options& o) {
    // A folder given by the user is used unchanged. Otherwise "out/m.json" gives "out/m_report",
    // while "out/m.v2" gives "out/m.v2_report", because no ending but ".json" is cut.
    if (!o.report.empty()) return o.report;
    fs::path p(o.output);
    if (p.extension() == ".json") p.replace_extension();
    return p.string() + "_report";
}

// Checks the combination of options, protects the inputs, then runs the Python tool and turns its
// exit status into one of this program's. Each refusal comes before the tool is started, so
// nothing has been trained or written by then.
void run_train(const train_options& o) {
    // Equal emptiness means neither or both were given, and both cases are refused: exactly one
    // source of origins is needed.
    if (o.positives.empty() == o.positives_bed.empty()) {
        throw cli_failure(exit_usage,
                          "give the origins as --positives FASTA or --positives-bed BED");
    }
    // Intervals are only coordinates; the bases come from the genome.
    if (!o.positives_bed.empty() && o.genome.empty()) {
        throw cli_failure(exit_usage, "--positives-bed needs --genome");
    }
    // Reached with --positives alone, since --positives-bed already had to bring a genome. Then
    // one of the two sources of background must be there.
    if (o.negatives.empty() && o.genome.empty()) {
        throw cli_failure(exit_usage,
                          "give the background as --negatives FASTA or a --genome to sample from");
    }
    // The species may be typed as a name or an index; it is resolved once here, and the tool gets
    // the index.
    const int species = parse_species(o.species);
    // The model files (OUTPUT and its _sequence sibling) never replace a training input.
    std::vector<std::string> inputs = {o.positives, o.positives_bed, o.genome,
                                       o.anchors,   o.negatives,     o.lengths};
    inputs.insert(inputs.end(), o.exclude_bed.begin(), o.exclude_bed.end());
    // The extension must be read before it is removed. For "m.json" it is ".json", the stem "m",
    // and the result "m_sequence.json"; a plain "m" gives the same name through the default, and
    // "m.model" gives "m_sequence.model". The rule has to stay in step with the tool's own naming,
    // or the check below would guard the wrong file.
    fs::path sequence_output(o.output);  // m.json: m_sequence.json, as the training tool names it
    const std::string extension = sequence_output.extension().string();
    sequence_output.replace_extension();
    sequence_output += "_sequence" + (extension.empty() ? std::string(".json") : extension);
    // Both outputs are checked before the tool is looked for, so a clash is reported even where
    // the tools are not installed.
    refuse_replacing_inputs(o.output, inputs);
    refuse_replacing_inputs(sequence_output.string(), inputs);
    const fs::path tool = training_tool(o);
    const std::string python = python_program();
    // The first entry is the program's own name, as is usual for an argument list. The
    // interpreter's switches must stand before the script, because Python hands whatever follows
    // the script's path to the script itself. The path after --tandrel lets the tool call this
    // very program for the features.
    std::vector<std::string> args = {python,
                                     "-E",  // no PYTHON* variables: Debian's packages only
                                     "-s",  // and no per-user site folder
                                     tool.string(),
                                     "--tandrel",
                                     self_executable().string(),
                                     "--species",
                                     std::to_string(species),
                                     "--output",
                                     o.output,
                                     "--report",
                                     report_folder(o)};
    // Leaves out the flag together with its value when the value is empty; a flag passed alone
    // would take the next flag for its value.
    auto add = [&args](const char* flag, const std::string& value) {
        if (!value.empty()) {
            args.emplace_back(flag);
            args.push_back(value);
        }
    };
    // Tests for presence and not for zero, so a typed 0 is passed on.
    auto add_number = [&args](const char* flag, const std::optional<int>& value) {
        if (value) {
            args.emplace_back(flag);
            args.push_back(std::to_string(*value));
        }
    };
    add("--positives", o.positives);
    add("--positives-bed", o.positives_bed);
    add("--genome", o.genome);
    add("--anchors", o.anchors);
    add("--negatives", o.negatives);
    add("--lengths", o.lengths);
    // The flag is repeated for each file: two files give "--exclude-bed a.bed --exclude-bed
    // b.bed".
    for (const auto& bed : o.exclude_bed) add("--exclude-bed", bed);
    add_number("--at-matched", o.at_matched);
    add_number("--random", o.random);
    add_number("--margin", o.margin);
    add_number("--seed", o.seed);
    if (o.quiet) args.emplace_back("--quiet");
    const int status = run_program(python, args);
    // Status 1 becomes exit_usage, and every other failure becomes exit_bad_input: a tool ending
    // with 2 is reported as bad input, with the 2 kept in the message.
    if (status == 0) return;
    // The tool has said what went wrong on standard error.
    throw cli_failure(status == 1 ? exit_usage : exit_bad_input,
                      "training failed (" + tool.filename().string() + " exit status " +
                          std::to_string(status) + ")");
}

}  // namespace

// Ties the options to a shared train_options that the callback keeps alive until parsing is done.
// CLI11 itself enforces just the species and the output; rules that span several options are left
// to run_train.
void add_train_command(CLI::App& app) {
    auto o = std::make_shared<train_options>();
    auto* cmd =
        app.add_subcommand("train",
                           "Train the feature-file and the sequence model from origin sequences "
                           "or intervals, with their cross-validation report (needs Debian's "
                           "python3-sklearn)");
    cmd->add_option("-s,--species", o->species,
                    "species the model is for: index 0..3 or name (as in 'predict')")
        ->required();
    cmd->add_option("--positives", o->positives, "FASTA of origin sequences (one window each)");
    cmd->add_option("--positives-bed", o->positives_bed,
                    "BED of origin intervals on --genome (windows of every --lengths value)");
    cmd->add_option("--genome", o->genome, "genome FASTA, plain or gzip");
    cmd->add_option("--anchors", o->anchors,
                    "BED of sites inside the intervals (e.g. ACS) to centre origin windows on");
    cmd->add_option("--negatives", o->negatives,
                    "FASTA of background sequences (default: sampled from --genome)");
    cmd->add_option("--exclude-bed", o->exclude_bed,
                    "more annotated sites that sampled background keeps away from");
    // Defaults in these texts are the training settings' (tools/training/settings.py).
    cmd->add_option("--lengths", o->lengths,
                    "window lengths for --positives-bed, comma-separated (default "
                    "100,200,300,500,800)");
    // The default named in this text is not set here: without the option nothing is passed. A
    // change of the tool's settings therefore needs the text changed by hand, here and in the
    // options around it.
    cmd->add_option("--at-matched", o->at_matched,
                    "sampled background: AT-matched windows per origin window (default 3)")
        ->check(CLI::Range(0, 100));
    cmd->add_option("--random", o->random,
                    "sampled background: random windows per origin window (default 3)")
        ->check(CLI::Range(0, 100));
    cmd->add_option("--margin", o->margin,
                    "sampled background: bases kept from every origin and excluded site "
                    "(default 2000)")
        ->check(CLI::Range(0, 1000000));
    // Has no range check, so any int is accepted, negative ones included.
    cmd->add_option("--seed", o->seed, "seed of every random choice (default 1)");
    cmd->add_option("-o,--output", o->output,
                    "model file to write (JSON); the sequence model goes beside it, with "
                    "_sequence before .json")
        ->required();
    cmd->add_option("--report", o->report,
                    "folder for the validation report (default: OUTPUT without .json + _report)");
    cmd->add_option("--tools-dir", o->tools_dir,
                    "the training tools' folder, holding models/train_model.py (default: the tools "
                    "installed with the program)");
    cmd->add_flag("-q,--quiet", o->quiet, "no figures or list of files written at the end");
    cmd->callback([o] { run_train(*o); });
}

}  // namespace tandrel::cli
