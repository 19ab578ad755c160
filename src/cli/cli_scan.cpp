// `tandrel scan`: a genome-wide origin map in one pass. Every window of every chromosome is
// scored in memory on all cores; the windows' scores become a bedGraph track, the called
// regions BED and narrowPeak files, and the run is described in JSON.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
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
#include "models/scan_model.hpp"
#include "report/origin_map.hpp"
#include "scan/genome_scan.hpp"
#include "engine/predictor_module.hpp"
#include "scan/scan_output.hpp"
#include "scan/scan_regions.hpp"
#include "base/atomic_file.hpp"
#include "features/fasta_reader.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

using clock = std::chrono::steady_clock;

double seconds_since(clock::time_point t) {
    return std::chrono::duration<double>(clock::now() - t).count();
}

struct scan_options {
    std::string species;
    std::vector<std::string> inputs;
    std::string prefix;
    std::string package;
    std::string model;  ///< "sequence", "features" or "" (the species' best)
    std::string model_file;
    std::size_t window = 300;
    std::size_t step = 50;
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
    std::vector<std::string> argv;
    std::FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (f == nullptr) return argv;
    std::string arg;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == 0) {
            argv.push_back(std::move(arg));
            arg.clear();
        } else {
            arg += static_cast<char>(c);
        }
    }
    std::fclose(f);
    return argv;
}

// The output prefix when none is given: the first genome's file name without its FASTA and
// gzip extensions, in the working directory.
std::string default_prefix(const std::vector<std::string>& inputs) {
    if (inputs.empty() || inputs.front() == "-") return "scan";
    std::string name = fs::path(inputs.front()).filename().string();
    for (const char* ext : {".gz", ".fa", ".fasta", ".fna", ".fas"}) {
        const std::string e = ext;
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            name.resize(name.size() - e.size());
        }
    }
    return name.empty() ? "scan" : name;
}

std::string utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Progress on standard error while the windows are scored: done / total, rate, time left;
// only on a terminal, only after a second, redrawn a few times a second.
class scan_progress {
  public:
    scan_progress(bool shown, std::size_t total) : shown_(shown), total_(total) {}
    ~scan_progress() { finish(); }
    scan_progress(const scan_progress&) = delete;
    scan_progress& operator=(const scan_progress&) = delete;

    void update(std::size_t done) {
        if (!shown_) return;
        const auto now = clock::now();
        if (now - started_ < std::chrono::seconds(1) ||
            now - last_ < std::chrono::milliseconds(200)) {
            return;
        }
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - started_).count();
        const double rate = static_cast<double>(done) / elapsed;
        if (total_ > 0) {
            const double left =
                rate > 0 ? static_cast<double>(total_ - std::min(done, total_)) / rate : 0.0;
            std::fprintf(stderr, "\rtandrel: %zu / %zu windows, %.0f per second, %.0f s left\033[K",
                         done, total_, rate, left);
        } else {
            std::fprintf(stderr, "\rtandrel: %zu windows, %.0f per second\033[K", done, rate);
        }
        std::fflush(stderr);
        drawn_ = true;
    }

    void finish() {
        if (!drawn_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }

  private:
    bool shown_;
    std::size_t total_;
    bool drawn_ = false;
    clock::time_point started_ = clock::now();
    clock::time_point last_{};
};

// Visits every record of every genome, in order; the genome alphabet keeps N and the IUPAC
// codes for the scan to skip.
template <class Visit>
void for_each_chromosome(const std::vector<std::string>& inputs, Visit&& visit) {
    const std::vector<std::string> stdin_only{"-"};
    try {
        for (const auto& path : inputs.empty() ? stdin_only : inputs) {
            fasta_reader reader(path, genome_dialect());
            while (auto record = reader.next()) visit(*record, reader.display_name());
        }
    } catch (const fasta_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
}

// Windows of the whole input, for the progress line; read ahead only from files (standard
// input cannot be read twice).
std::optional<std::size_t> count_windows(const scan_options& o, const window_grid& grid) {
    if (o.inputs.empty()) return std::nullopt;
    for (const auto& path : o.inputs) {
        if (path == "-") return std::nullopt;
    }
    std::size_t total = 0;
    for_each_chromosome(o.inputs, [&](const fasta_record& r, const std::string&) {
        total += scan::clean_window_count(r.sequence, grid);
        interrupt_guard::check();
    });
    return total;
}

class output_file {
  public:
    explicit output_file(const std::string& path) {
        try {
            file_ = std::make_unique<atomic_file>(path, true);
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
    }
    void write(std::string_view text) {
        try {
            file_->write(text);
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
    }
    void commit() {
        try {
            file_->commit();
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
    }

  private:
    std::unique_ptr<atomic_file> file_;
};

void run_scan_guarded(const scan_options& o) {
    const auto wall = clock::now();
    const std::string started = utc_now();
    const int species = parse_species(o.species);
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
    std::error_code known_error;
    if (!o.known.empty() && !fs::is_regular_file(o.known, known_error)) {
        throw cli_failure(exit_bad_input, o.known + ": cannot be read");
    }
    const bool map = o.report || !o.known.empty();
    const std::string prefix = o.prefix.empty() ? default_prefix(o.inputs) : o.prefix;
    std::vector<std::string> inputs = o.inputs;
    inputs.insert(inputs.end(), {o.known, o.model_file});
    check_scan_outputs(prefix, inputs, o.known, map);
    const window_grid grid{o.window, o.step};
    models::scan_model model =
        models::load_scan_model(species, o.model, o.model_file,
                                o.model_file.empty() ? package_folder(o.package) : "", o.window);
    const double threshold = o.threshold ? *o.threshold : model.threshold;
    if (!o.quiet) {
        // The module's warning usually says "warning" itself; only a text that does not
        // gets the word.
        const auto& w = model.warning;
        if (!w.empty()) {
            std::fprintf(stderr, "tandrel: %s%s\n",
                         w.rfind("warning", 0) == 0 ? "" : "warning: ", w.c_str());
        }
        if (!model.note.empty()) std::fprintf(stderr, "tandrel: note: %s\n", model.note.c_str());
    }

    scan::scan_settings settings;
    settings.grid = grid;
    worker_pool pool(thread_count(o.threads));
    say_thread_shortfall(pool, o.quiet);
    settings.pool = &pool;

    const bool show_progress = !o.quiet && ::isatty(STDERR_FILENO) == 1;
    const auto total = show_progress ? count_windows(o, grid) : std::nullopt;
    scan_progress progress(show_progress, total.value_or(0));

    // `-o -` puts the narrowPeak on standard output and writes no file.
    const bool to_stdout = prefix == "-";
    std::vector<output_file> files;
    if (!to_stdout) {
        for (const char* suffix : scan::scan_file_suffixes) files.emplace_back(prefix + suffix);
    }

    scan::scan_description run;
    run.version = TANDREL_VERSION;
    run.command = command_line();
    run.species = models::species_display_name(species);
    run.species_index = species;
    run.model = model.kind;
    run.model_summary = model.summary;
    run.model_provenance = model.provenance;
    run.warning = model.warning;
    run.grid = grid;
    run.threshold = threshold;
    run.min_distance = o.min_distance;
    run.started = started;
    run.inputs = o.inputs.empty() ? std::vector<std::string>{"-"} : o.inputs;
    run.end_rule = !o.no_ends && static_cast<bool>(model.scorer.chromosome_ends);

    scan::scanned_genome genome;
    genome.grid = grid;
    scan::scan_timing timing;
    double writing = 0.0;
    std::vector<scan::origin_region> regions;
    std::set<std::string> seen;
    std::size_t done_before = 0;
    std::size_t longest = 0;
    std::string longest_name;
    // Chromosomes are scored in batches that run across them and come back in order, each
    // once all its windows are scored.
    std::vector<std::string> names, sources;
    const auto scored = [&](std::size_t number, std::string_view sequence, std::vector<double>& p) {
        const std::string& name = names[number];
        const std::size_t chromosome = run.chromosomes.size();
        auto called = scan::call_regions(p, grid, threshold, o.min_distance, chromosome);
        if (model.best_acs) {
            // Each call names the ACS its peak window holds best: the element ORC binds.
            for (auto& g : called) {
                const std::size_t at = grid.start(g.peak_window);
                if (const auto m = model.best_acs(sequence.substr(at, grid.width))) {
                    g.acs_start = at + m->start;
                    g.acs_end = g.acs_start + m->width;
                    g.acs_strand = m->reverse ? -1 : 1;
                }
            }
        }

        const auto t = clock::now();
        scan::scan_counts counts;
        counts.length = sequence.size();
        for (const double v : p) ++(std::isnan(v) ? counts.windows_skipped : counts.windows_scored);
        counts.regions = called.size();
        for (const auto& g : called) counts.bases_called += g.end - g.start;
        done_before += counts.windows_scored;
        run.chromosome_names.push_back(name);
        run.chromosomes.push_back(counts);
        regions.insert(regions.end(), called.begin(), called.end());
        genome.names.push_back(name);
        genome.lengths.push_back(sequence.size());
        genome.probability.push_back(std::move(p));
        writing += seconds_since(t);
    };
    scan::genome_scanner scanner(settings, model.scorer, timing, scored, [&](std::size_t done) {
        interrupt_guard::check();
        progress.update(done);
    });
    const auto scoring = [&](auto&& step) {
        try {
            step();
        } catch (const scan::scoring_error& e) {
            const std::size_t k = scanner.failed_chromosome();
            throw cli_failure(exit_predictor,
                              sources[k] + ": chromosome '" + names[k] + "': " + e.what());
        } catch (const models::scan_model_failure& e) {
            const std::size_t k = scanner.failed_chromosome();
            throw cli_failure(exit_predictor,
                              sources[k] + ": chromosome '" + names[k] + "': " + e.what());
        }
    };
    for_each_chromosome(o.inputs, [&](fasta_record& r, const std::string& source) {
        // Escaped where it is not UTF-8: the JSON summary must stay JSON.
        const std::string name = scan::utf8_name(scan::chromosome_name(r.name));
        if (name.empty()) {
            throw cli_failure(exit_bad_input, source + ": record '" + r.name +
                                                  "': no chromosome name (the header's first "
                                                  "word names it)");
        }
        if (!seen.insert(name).second) {
            throw cli_failure(exit_bad_input,
                              source + ": record '" + r.name + "': chromosome name '" + name +
                                  "' (the header's first word) was used by an earlier record");
        }
        if (r.sequence.size() > longest) {
            longest = r.sequence.size();
            longest_name = name;
        }
        interrupt_guard::check();
        names.push_back(name);
        sources.push_back(source);
        // Only records that are chromosomes have chromosome ends; a draft contig's end is
        // no telomere.
        const bool ends = run.end_rule && model.scorer.chromosome_ends(r.sequence);
        if (ends) run.chromosome_ends.push_back(name);
        scoring([&] { scanner.add(std::move(r.sequence), ends); });
    });
    scoring([&] { scanner.finish(); });
    progress.finish();
    if (done_before == 0 && std::none_of(run.chromosomes.begin(), run.chromosomes.end(),
                                         [](const auto& c) { return c.windows_skipped > 0; })) {
        throw cli_failure(exit_bad_input, "no record is as long as the window of " +
                                              std::to_string(o.window) + " bases (the longest, '" +
                                              longest_name + "', has " + std::to_string(longest) +
                                              ")");
    }

    const auto t = clock::now();
    scan::rank_regions(regions);
    if (model.expected_precision) {
        for (auto& g : regions) g.expected_precision = model.expected_precision(g.peak_probability);
    }
    genome.regions = std::move(regions);
    run.regions = &genome.regions;
    if (to_stdout) {
        output_sink out("-", {});
        out.write(scan::narrowpeak_text(genome));
        out.commit();
        return;
    }
    const auto texts = scan::scan_file_texts(genome);
    for (std::size_t i = 0; i < texts.size(); ++i) files[i].write(texts[i]);
    run.seconds = seconds_since(wall);
    run.timing = {{"features", timing.features},
                  {"scoring", timing.scoring},
                  {"writing", writing + seconds_since(t)}};
    files.back().write(scan::scan_json(run));
    interrupt_guard::check();
    // The set of files, and the page made of them, go in place as one under the folder's lock.
    std::optional<prefix_lock> lock;
    if (!to_stdout) lock.emplace(prefix);
    for (auto& f : files) f.commit();
    if (map) {
        try {
            report::write_origin_map(prefix, o.known, "", interrupt_guard::check);
        } catch (const cli_failure& e) {
            throw cli_failure(e.status(), std::string(e.what()) +
                                              "; the scan's files were written, the map was not");
        }
    }

    if (o.quiet) return;
    scan::scan_counts total_counts;
    for (const auto& c : run.chromosomes) {
        total_counts.length += c.length;
        total_counts.windows_scored += c.windows_scored;
        total_counts.windows_skipped += c.windows_skipped;
        total_counts.bases_called += c.bases_called;
    }
    const double share = 100.0 * static_cast<double>(total_counts.bases_called) /
                         static_cast<double>(std::max<std::size_t>(total_counts.length, 1));
    std::fprintf(stderr,
                 "tandrel: scanned %zu chromosome%s, %zu bases, with the %s model (threshold "
                 "%.4g)\n"
                 "tandrel: %zu windows scored, %zu skipped (holding letters other than A, C, G, "
                 "T)\n"
                 "tandrel: %zu regions called, %zu bases, %.2f %% of the genome\n"
                 "tandrel: %.2f s on %u threads (features %.2f s, scoring %.2f s, writing %.2f "
                 "s); wrote %s.bedgraph, .bed, .narrowPeak, .sizes and .json\n",
                 run.chromosomes.size(), run.chromosomes.size() == 1 ? "" : "s",
                 total_counts.length, model.kind.c_str(), threshold, total_counts.windows_scored,
                 total_counts.windows_skipped, genome.regions.size(), total_counts.bases_called,
                 share, seconds_since(wall), pool.size(), timing.features, timing.scoring, writing,
                 prefix.c_str());
    if (run.end_rule) {
        std::string treated;
        for (const auto& n : run.chromosome_ends) treated += (treated.empty() ? "" : ", ") + n;
        std::fprintf(stderr,
                     "tandrel: chromosome ends (windows near them score lower; --no-ends turns "
                     "this off): %s\n",
                     treated.empty() ? "none of the records" : treated.c_str());
    }
    if (map) std::fprintf(stderr, "tandrel: origin map %s.html\n", prefix.c_str());
}

void run_scan(const scan_options& o) {
    // A closed standard error or output pipe must not kill the run before the clean-up.
    std::signal(SIGPIPE, SIG_IGN);
    const interrupt_guard guard;
    interrupt_guard::note_output_file();
    // A long call of the predictor module ends too (KeyboardInterrupt inside it).
    interrupt_guard::on_signal(engine::predictor_module::interrupt);
    try {
        run_scan_guarded(o);
    } catch (const cli_failure&) {
        interrupt_guard::check();
        throw;
    }
}

}  // namespace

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
