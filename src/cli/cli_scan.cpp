// `tandrel scan`: its options; the scan itself is the scan library's `run_scan`.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/commands.hpp"
#include "cli/input_files.hpp"
#include "cli/interrupt_guard.hpp"
#include "cli/organism_option.hpp"
#include "cli/package_option.hpp"
#include "cli/scan_outputs.hpp"
#include "cli/threads_option.hpp"
#include "engine/predictor_module.hpp"
#include "scan/scan_run.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

// CLI11 fills these fields through the references bound in add_scan_command, and run_scan reads
// them once parsing is over. An empty string stands for an option that was not given.
struct scan_options {
    std::string species;
    std::vector<std::string> inputs;
    std::string prefix;
    std::string package;
    std::string model;  ///< "sequence", "features" or "" (the species' best)
    std::string model_file;
    std::size_t window = 300;
    std::size_t step = 50;
    // Empty when the option is not typed, which keeps an explicit --threshold 0 apart from no
    // threshold at all.
    std::optional<double> threshold;
    std::size_t min_distance = 1000;
    unsigned threads = 0;  ///< 0: every core
    bool quiet = false;
    bool no_ends = false;  ///< ignore the model's rule on windows near chromosome ends
    bool report = false;   ///< also write the origin map PREFIX.html
    std::string known;     ///< BED file of known origins for the map (implies report)
};

// The command as it was typed, for the run description (argv from the kernel, so that the
// entry point need not hand it down).
std::vector<std::string> command_line() {
    // Every zero byte closes one entry, so the bytes of "tandrel", "scan" and "-q", each followed
    // by a zero, become three strings. Two zeros in a row give an empty argument, which is kept so
    // that the positions of the others stay right. If the file cannot be opened, the caller
    // carries on with an empty list.
    std::vector<std::string> argv;
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f == nullptr) return argv;
    std::string arg;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == 0) {
            argv.push_back(std::move(arg));
            // A moved-from string holds an unspecified value; clearing it makes the next argument
            // start from nothing.
            arg.clear();
        } else {
            arg += static_cast<char>(c);
        }
    }
    std::fclose(f);
    return argv;
}

// Turns the typed options into a scan request and hands it to the scan library. The checks on
// prefix, known origins and output names come before the worker pool is built, so a bad
// combination costs no scoring time.
void run_scan(const scan_options& o) {
    // A closed standard error or output pipe must not kill the run before the clean-up.
    std::signal(SIGPIPE, SIG_IGN);
    // Lives until the function returns, so it is still in place in the handler at the end, which
    // asks about signals once more.
    const interrupt_guard guard;
    interrupt_guard::note_output_file();
    // A long call of the predictor module ends too (KeyboardInterrupt inside it).
    interrupt_guard::on_signal(engine::predictor_module::interrupt);
    try {
        scan::scan_request r;
        r.species = parse_species(o.species);
        // The length test lets a prefix that is nothing but ".gz" pass, because cutting its ending
        // would leave no name to suggest. For "out.gz" the message proposes "-o out".
        if (o.prefix.size() > 3 && o.prefix.ends_with(".gz")) {
            throw cli_failure(exit_usage, "-o " + o.prefix +
                                              ": the scan writes several files under one prefix, "
                                              "none compressed; give a prefix such as -o " +
                                              o.prefix.substr(0, o.prefix.size() - 3) +
                                              " and compress the files afterwards");
        }
        if (o.prefix == "-" && (o.report || !o.known.empty())) {
            throw cli_failure(exit_usage,
                              "-o - writes only the narrowPeak to standard output; the origin map "
                              "(--report, --known) needs the scan's files: give -o PREFIX");
        }
        // With an error code the test returns false instead of throwing, so a missing path gets
        // the message below rather than a filesystem exception. A directory or a pipe is refused
        // as well, since only a regular file passes.
        std::error_code known_error;
        if (!o.known.empty() && !fs::is_regular_file(o.known, known_error)) {
            throw cli_failure(exit_bad_input, o.known + ": cannot be read");
        }
        // From here on --known counts as asking for the map, with or without --report.
        const bool map = o.report || !o.known.empty();
        const std::string prefix = o.prefix.empty() ? scan::default_prefix(o.inputs) : o.prefix;
        // This longer list is for the output check alone: the known origins and the model file are
        // read too, so they are compared along with the genomes. Either may be an empty string.
        // The request below gets just the genomes.
        std::vector<std::string> inputs = o.inputs;
        inputs.insert(inputs.end(), {o.known, o.model_file});
        check_scan_outputs(prefix, inputs, o.known, map);
        r.inputs = o.inputs;
        r.prefix = prefix;
        r.model = o.model;
        r.model_file = o.model_file;
        // With a model file of the user's own no package folder is looked up, so --package has no
        // effect then.
        r.package = o.model_file.empty() ? package_folder(o.package) : "";
        r.window = o.window;
        r.step = o.step;
        r.threshold = o.threshold;
        r.min_distance = o.min_distance;
        r.quiet = o.quiet;
        r.no_ends = o.no_ends;
        // Progress is for a person watching: it stays off when standard error goes to a file or a
        // pipe.
        r.progress = !o.quiet && ::isatty(STDERR_FILENO) == 1;
        r.report = o.report;
        r.known = o.known;
        r.command = command_line();
        // The set of files, and the page made of them, go in place as one under the folder's
        // lock.
        r.lock_outputs = [](const std::string& p) { return std::make_shared<prefix_lock>(p); };
        // The empty list means there are no inputs to protect, as standard output replaces no
        // file. The sink is made, written and committed within one call.
        r.standard_output = [](const std::string& text) {
            output_sink out("-", {});
            out.write(text);
            out.commit();
        };
        // The request keeps a bare pointer to this pool, so the pool must outlive the call of
        // scan::run_scan; as a local of the same block it does. A thread count of 0 asks for every
        // core.
        worker_pool pool(thread_count(o.threads));
        say_thread_shortfall(pool, o.quiet);
        r.pool = &pool;
        scan::run_scan(r, [] { interrupt_guard::check(); });
    } catch (const cli_failure&) {
        // A signal can surface as an ordinary failure of the step it cut short. Asking about
        // signals first lets an exception from the check take the place of that misleading
        // failure; otherwise the original one goes on unchanged. Exceptions of other types do not
        // pass through here.
        interrupt_guard::check();
        throw;
    }
}

}  // namespace

// The options live behind a shared pointer because CLI11 stores references to them and parses only
// after this function has returned; the copy held by the callback keeps them alive until then.
void add_scan_command(CLI::App& app) {
    auto o = std::make_shared<scan_options>();
    auto* cmd = app.add_subcommand(
        "scan",
        "Map replication origins over whole genomes: every window scored (PREFIX.bedgraph), "
        "origins called and ranked (PREFIX.bed, PREFIX.narrowPeak), chromosome sizes "
        "(PREFIX.sizes), the run described (PREFIX.json)");
    cmd->add_option("-s,--species", o->species,
                    "species index 0..3 or name (unique start, any case): 0 Schizosaccharomyces "
                    "pombe, 1 Kluyveromyces lactis, 2 Saccharomyces cerevisiae, 3 Pichia "
                    "pastoris")
        ->required();
    cmd->add_option("genome", o->inputs,
                    "genome FASTA files, plain or gzip; '-' or none: standard input");
    cmd->add_option("-o,--output", o->prefix,
                    "output prefix (default: the first genome's file name without extensions); "
                    "'-': the narrowPeak to standard output and no file");
    cmd->add_option("--window", o->window, "window width in bases")
        ->check(CLI::Range(std::size_t{55}, std::size_t{1000000}))
        ->capture_default_str();
    cmd->add_option("--step", o->step, "bases from one window to the next")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1000000}))
        ->capture_default_str();
    cmd->add_option("--model", o->model,
                    "sequence or features (default: the species' sequence model when it has one)")
        ->check(CLI::IsMember({"sequence", "features"}));
    cmd->add_option("--model-file", o->model_file,
                    "score with this sequence model file (for example a model trained without "
                    "the chromosome being scanned); implies --model sequence");
    cmd->add_option("--threshold", o->threshold,
                    "least probability called an origin (default: the model's threshold)")
        ->check(CLI::Range(0.0, 1.0));
    cmd->add_option("--min-distance", o->min_distance,
                    "bases that must separate the peaks of two called regions")
        ->capture_default_str();
    add_threads_option(*cmd, o->threads, "threads to score with");
    cmd->add_flag("-q,--quiet", o->quiet, "no summary, progress or model warning");
    cmd->add_flag("--no-ends", o->no_ends,
                  "score windows near chromosome ends like any other (the model's rule on "
                  "them applies to records that end in telomeric repeats or are "
                  "chromosome-sized)");
    cmd->add_flag("--report", o->report,
                  "also write the origin map PREFIX.html (as tandrel report does)");
    cmd->add_option("--known", o->known,
                    "BED file of known origins for the origin map; implies --report");
    cmd->add_option(
        "--package", o->package,
        std::string("folder holding the predictor module pelvex (") + package_default_help + ")");
    // CLI11 runs this after parsing, when both options have their values, so a conflict between
    // them can be judged whatever their order. Leaving --model out, or giving "sequence", is fine
    // beside --model-file.
    cmd->callback([o] {
        if (!o->model_file.empty() && o->model == "features") {
            throw cli_failure(exit_usage,
                              "--model-file gives a sequence model; it cannot be "
                              "used with --model features");
        }
        run_scan(*o);
    });
}

}  // namespace tandrel::cli
