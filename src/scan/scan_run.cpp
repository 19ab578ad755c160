/*
 * Carries out a genome scan from request to finished files. run_scan loads the model, opens the
 * outputs under temporary names, and feeds FASTA records piece by piece to a scanner; the scanner
 * hands each finished chromosome to a callback that calls its regions and adds names, counts and
 * probabilities to lists kept in step. Once the scanner is finished, the regions are ranked, the
 * texts written and the files committed, with the origin map last. Failures of reading, scoring
 * and writing are turned into command_failure with the exit status and the input at fault.
 */
#include "scan/scan_run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "base/atomic_file.hpp"
#include "base/command_failure.hpp"
#include "base/message_text.hpp"
#include "features/fasta_reader.hpp"
#include "features/genome_windows.hpp"
#include "models/island_features.hpp"
#include "models/scan_model.hpp"
#include "report/origin_map.hpp"
#include "scan/genome_scan.hpp"
#include "scan/scan_output.hpp"
#include "scan/scan_regions.hpp"

namespace fs = std::filesystem;

namespace tandrel::scan {

namespace {

using clock = std::chrono::steady_clock;
// Features named per call: enough to say what made it, few enough to read.
constexpr std::size_t top_feature_count = 3;

// The steady clock does not jump when the system time is set, so durations cannot come out
// negative.
double seconds_since(clock::time_point t) {
    return std::chrono::duration<double>(clock::now() - t).count();
}

// Wall time for the description, as in 2024-01-31T12:00:00Z: 20 characters, well within the
// buffer. gmtime_r fills the caller's struct, so no static storage is shared between threads.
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
    // Clears the line also when an exception unwinds the scan, so that the error message starts on
    // an empty line.
    ~scan_progress() { finish(); }
    scan_progress(const scan_progress&) = delete;
    scan_progress& operator=(const scan_progress&) = delete;

    void update(std::size_t done) {
        if (!shown_) return;
        const auto now = clock::now();
        // The wait of a second also keeps `elapsed` from being near zero when the rate is worked
        // out below.
        if (now - started_ < std::chrono::seconds(1) ||
            now - last_ < std::chrono::milliseconds(200)) {
            return;
        }
        last_ = now;
        const double elapsed = std::chrono::duration<double>(now - started_).count();
        const double rate = static_cast<double>(done) / elapsed;
        if (total_ > 0) {
            // The min keeps the unsigned subtraction from wrapping should more windows be done
            // than were counted. With 3000 of 10000 done after 2 s the rate is 1500 per second,
            // and 7000 / 1500 shows as 5 s left.
            const double left =
                rate > 0 ? static_cast<double>(total_ - std::min(done, total_)) / rate : 0.0;
            // The carriage return goes back to the start of the line and the escape sequence
            // erases what a longer earlier text left to the right.
            std::fprintf(stderr, "\rtandrel: %zu / %zu windows, %.0f per second, %.0f s left\033[K",
                         done, total_, rate, left);
        } else {
            std::fprintf(stderr, "\rtandrel: %zu windows, %.0f per second\033[K", done, rate);
        }
        std::fflush(stderr);
        drawn_ = true;
    }

    // Erases the line only if one was drawn, and may be called again: run_scan calls it before its
    // own messages and the destructor once more.
    void finish() {
        if (!drawn_) return;
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        drawn_ = false;
    }

  private:
    bool shown_;
    // Zero when the number of windows is unknown; the line then shows no total and no time left.
    std::size_t total_;
    bool drawn_ = false;
    clock::time_point started_ = clock::now();
    clock::time_point last_{};
};

// Letters handed over at a time while a chromosome is read: memory holds a piece, not the
// chromosome.
constexpr std::size_t piece_letters = std::size_t{1} << 20;

// Visits every record of every genome, in order, in pieces: `begin(record, source)` with the
// record's name, `piece(letters)` for each piece of its sequence, then `end(length)`. The
// genome alphabet keeps N and the IUPAC codes for the scan to skip.
template <class Begin, class Piece, class End>
void for_each_chromosome(const std::vector<std::string>& inputs, Begin&& begin, Piece&& piece,
                         End&& end) {
    const std::vector<std::string> stdin_only{"-"};
    try {
        // One buffer serves all the pieces, so the view given to `piece` holds only during that
        // call; a callback that needs the letters later must copy them.
        std::string letters;
        // No input at all is read as the single name "-", standard input.
        for (const auto& path : inputs.empty() ? stdin_only : inputs) {
            fasta_reader reader(path, genome_dialect());
            while (auto record = reader.next_header()) {
                begin(*record, reader.display_name());
                while (reader.next_piece(letters, piece_letters)) piece(std::string_view(letters));
                end(reader.letters_read());
            }
        }
    } catch (const fasta_error& e) {
        // Only faults of the FASTA reader are translated here; a command_failure or an interrupt
        // thrown by a callback passes through as it is.
        throw command_failure(exit_bad_input, e.what());
    }
}

// Windows of the whole input, for the progress line; read ahead only from files (standard
// input cannot be read twice).
std::optional<std::size_t> count_windows(const scan_request& o, const window_grid& grid,
                                         const std::function<void()>& check_interrupt) {
    // A "-" among several files also rules out counting, since reading it here would leave nothing
    // for the scan.
    if (o.inputs.empty()) return std::nullopt;
    for (const auto& path : o.inputs) {
        if (path == "-") return std::nullopt;
    }
    std::size_t total = 0;
    // Made anew by emplace for each record, so no window spans the end of one record and the start
    // of the next.
    std::optional<window_walk> walk;
    // Takes all the windows that can be had so far; the flag adds one to the total for a clean
    // window and nothing for another. It runs with false after each piece and with true once the
    // record has ended.
    const auto count = [&](bool complete) {
        std::size_t k = 0;
        bool clean = false;
        while (walk->next(k, clean, 0, complete)) total += clean;
    };
    for_each_chromosome(
        o.inputs, [&](const fasta_record&, const std::string&) { walk.emplace(grid); },
        [&](std::string_view letters) {
            walk->append(letters);
            count(false);
            check_interrupt();
        },
        [&](std::size_t) { count(true); });
    return total;
}

// An atomic_file whose errors reach the user as command_failure. Writing and committing are
// separate steps so that the scan can complete all its outputs before it puts the first in place.
class output_file {
  public:
    explicit output_file(const std::string& path) {
        try {
            file_ = std::make_unique<atomic_file>(path, true);
        } catch (const file_error& e) {
            throw command_failure(exit_bad_input, e.what());
        }
    }
    void write(std::string_view text) {
        try {
            file_->write(text);
        } catch (const file_error& e) {
            throw command_failure(exit_bad_input, e.what());
        }
    }
    void commit() {
        try {
            file_->commit();
        } catch (const file_error& e) {
            throw command_failure(exit_bad_input, e.what());
        }
    }

  private:
    // Held by pointer so that an output_file can move when the vector of files grows, whatever
    // atomic_file itself allows.
    std::unique_ptr<atomic_file> file_;
};

}  // namespace

// Drops the folder of the input, so the outputs land in the working directory.
std::string default_prefix(const std::vector<std::string>& inputs) {
    if (inputs.empty() || inputs.front() == "-") return "scan";
    std::string name = fs::path(inputs.front()).filename().string();
    // Each extension is tried once, in this order, and .gz has to come first: yeast.fa.gz becomes
    // yeast.fa and then yeast. The match is case-sensitive.
    for (const char* ext : {".gz", ".fa", ".fasta", ".fna", ".fas"}) {
        const std::string e = ext;
        // Strictly longer, so a file named just .fa keeps its name instead of being cut to
        // nothing.
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            name.resize(name.size() - e.size());
        }
    }
    // A path that ends in a slash has no file name and falls back to the same default as standard
    // input.
    return name.empty() ? "scan" : name;
}

// The order of the steps matters: the record names are stored before the scanner can report on
// them, the scanner is finished before the results are read, ranks are set before any region is
// written, and the files are committed before the map is made.
void run_scan(const scan_request& o, const std::function<void()>& check_interrupt) {
    const auto wall = clock::now();
    const std::string started = utc_now();
    const int species = o.species;
    const window_grid grid{o.window, o.step};
    models::scan_model model =
        models::load_scan_model(species, o.model, o.model_file, o.package, o.window);
    // Tests whether a threshold was given, not its value, so an explicit 0 is kept.
    const double threshold = o.threshold ? *o.threshold : model.threshold;
    if (!o.quiet) {
        const std::string warning = warning_line(model.warning);
        if (!warning.empty()) std::fprintf(stderr, "tandrel: %s\n", warning.c_str());
        if (!model.note.empty()) {
            std::fprintf(stderr, "tandrel: note: %s\n",
                         message_text(model.note, std::string::npos).c_str());
        }
    }

    scan::scan_settings settings;
    settings.grid = grid;
    settings.pool = o.pool;
    // Only records that are chromosomes have chromosome ends; a draft contig's end is no
    // telomere. The scanner tells which records it treated so.
    settings.end_rule = !o.no_ends;
    // The letters of a chromosome are read again only by the three per-call lookups in `scored`;
    // without them the scanner need not keep the sequence. A new lookup that uses `c.letters` has
    // to be added to this condition.
    settings.keep_letters = model.best_acs || model.at_islands || model.top_features;

    // Costs an extra pass over the input files, so it is made only when progress is shown.
    const auto total = o.progress ? count_windows(o, grid, check_interrupt) : std::nullopt;
    scan_progress progress(o.progress, total.value_or(0));

    const std::string prefix = o.prefix.empty() ? default_prefix(o.inputs) : o.prefix;
    // `-o -` puts the narrowPeak on standard output and writes no file.
    const bool to_stdout = prefix == "-";
    // Opened before any window is scored, so a path that cannot be written fails at once and not
    // after the whole scan. Their order is that of the suffixes, and the indices used at the end
    // rely on it.
    std::vector<output_file> files;
    if (!to_stdout) {
        for (const char* suffix : scan::scan_file_suffixes) files.emplace_back(prefix + suffix);
    }

    scan::scan_description run;
    run.version = TANDREL_VERSION;
    run.command = o.command;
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
    // True only when the user allows the rule and the model has one; the JSON and the summary
    // mention chromosome ends on this condition.
    run.end_rule = !o.no_ends && static_cast<bool>(model.scorer.chromosome_ends);
    run.contribution_units = model.contribution_units;

    // Keeps the probabilities of all the windows until the end, because chromosomes arrive in
    // input order while the track is written in sorted name order.
    scan::scanned_genome genome;
    genome.grid = grid;
    scan::scan_timing timing;
    double writing = 0.0;
    std::vector<scan::origin_region> regions;
    std::set<std::string> seen;
    std::size_t done_before = 0;
    // Kept only for the message that no record was long enough for a window.
    std::size_t longest = 0;
    std::string longest_name;
    // Chromosomes are scored in batches that run across them and come back in order, each
    // once all its windows are scored.
    std::vector<std::string> names, sources;
    // Receives one finished chromosome and its window probabilities. `c.number` counts records as
    // they were read, so it indexes `names`, which may already hold later records than the one
    // reported.
    const auto scored = [&](const scan::scanned_chromosome& c, std::vector<double>& p) {
        const std::string& name = names[c.number];
        if (c.chromosome_ends) run.chromosome_ends.push_back(name);
        // Taken before the counts are pushed, so it is the index this chromosome will have in the
        // parallel lists; the regions carry it to find their name again.
        const std::size_t chromosome = run.chromosomes.size();
        auto called = scan::call_regions(p, grid, threshold, o.min_distance, chromosome);
        if (model.best_acs) {
            // Each call names the ACS its peak window holds best: the element ORC binds.
            for (auto& g : called) {
                const std::size_t at = grid.start(g.peak_window);
                // The match is relative to the window: found at 120 with width 17 in a window
                // starting at 1000, it is stored as 1120 to 1137. Without a match the strand stays
                // 0, and the JSON leaves the keys out.
                if (const auto m = model.best_acs(c.letters->substr(at, grid.width))) {
                    g.acs_start = at + m->start;
                    g.acs_end = g.acs_start + m->width;
                    g.acs_strand = m->reverse ? -1 : 1;
                }
            }
        }
        if (model.top_features) {
            // And the features that raised its peak window most, along the trees' paths.
            // The window's letters and as many each side as the model reads around it.
            const std::size_t reach = model.top_features_reach;
            for (auto& g : called) {
                const std::size_t at = grid.start(g.peak_window);
                // Near the chromosome's start there are fewer letters to the left, and the test
                // keeps the unsigned subtraction from wrapping. With a reach of 1000, a 300-base
                // window at 5000 takes 2300 letters from 4000, and one at 500 takes 1800 from 0;
                // substr shortens the right side at the chromosome's end.
                const std::size_t from = at >= reach ? at - reach : 0;
                const std::string letters = c.letters->substr(from, at - from + grid.width + reach);
                for (auto& f :
                     model.top_features(letters, at, grid.width, top_feature_count, from)) {
                    g.top_features.emplace_back(std::move(f.name), f.contribution);
                }
            }
        }
        if (model.at_islands) {
            // Origins without a motif lie in AT-rich islands: each call names the longest
            // stretch of A/T letters it holds, the feature the model reads it by.
            for (auto& g : called) {
                // Searches the whole region, not just the peak window, and shifts the result to
                // chromosome positions. A stretch of length 0 leaves end equal to start, which
                // reads as no island.
                const auto s = longest_at_stretch(c.letters->substr(g.start, g.end - g.start));
                g.island_start = g.start + s.start;
                g.island_end = g.island_start + s.length;
            }
        }

        const auto t = clock::now();
        scan::scan_counts counts;
        counts.length = c.length;
        // The conditional picks which counter to raise, so scored and skipped add up to the number
        // of windows.
        for (const double v : p) ++(std::isnan(v) ? counts.windows_skipped : counts.windows_scored);
        counts.regions = called.size();
        // Plain lengths can be summed because the regions do not overlap; no base is counted
        // twice.
        for (const auto& g : called) counts.bases_called += g.end - g.start;
        done_before += counts.windows_scored;
        run.chromosome_names.push_back(name);
        run.chromosomes.push_back(counts);
        // Appended in genome order, which rank_regions relies on to settle equal peaks.
        regions.insert(regions.end(), called.begin(), called.end());
        genome.names.push_back(name);
        genome.lengths.push_back(c.length);
        // Moved, not copied, and therefore last: the region calls and the counts above still read
        // `p`.
        genome.probability.push_back(std::move(p));
        writing += seconds_since(t);
    };
    // The scanner works with the callbacks and lists declared above it, so these have to outlive
    // it.
    scan::genome_scanner scanner(settings, model.scorer, timing, scored, [&](std::size_t done) {
        check_interrupt();
        progress.update(done);
    });
    // Wraps each call into the scanner to name the record in an error. A batch can hold windows of
    // several chromosomes, so the one that failed may not be the one being read; the scanner is
    // asked for its number instead of using `current`.
    const auto scoring = [&](auto&& step) {
        try {
            step();
        } catch (const scan::scoring_error& e) {
            const std::size_t k = scanner.failed_chromosome();
            throw command_failure(exit_predictor,
                                  sources[k] + ": chromosome '" + names[k] + "': " + e.what());
        } catch (const models::scan_model_failure& e) {
            const std::size_t k = scanner.failed_chromosome();
            throw command_failure(exit_predictor,
                                  sources[k] + ": chromosome '" + names[k] + "': " + e.what());
        }
    };
    std::string current;  // the record being read, for the longest
    for_each_chromosome(
        o.inputs,
        [&](const fasta_record& r, const std::string& source) {
            // Escaped where it is not UTF-8: the JSON summary must stay JSON.
            const std::string name = scan::utf8_name(record_first_word(r.name));
            if (name.empty()) {
                throw command_failure(exit_bad_input,
                                      source + ": record '" + r.name +
                                          "': no chromosome name (the header's first word "
                                          "names it)");
            }
            // Checked on the escaped name, the one the outputs show, so two names that differ only
            // before escaping cannot end up alike in the files.
            if (!seen.insert(name).second) {
                throw command_failure(
                    exit_bad_input, source + ": record '" + r.name + "': chromosome name '" + name +
                                        "' (the header's first word) was used by an earlier "
                                        "record");
            }
            check_interrupt();
            // Stored before begin_chromosome, because both the `scored` callback and the error
            // messages look records up here by number.
            names.push_back(name);
            sources.push_back(source);
            current = name;
            scoring([&] { scanner.begin_chromosome(); });
        },
        [&](std::string_view letters) {
            check_interrupt();
            scoring([&] { scanner.append(letters); });
        },
        [&](std::size_t length) {
            // Strictly longer, so the first of equally long records is named.
            if (length > longest) {
                longest = length;
                longest_name = current;
            }
            scoring([&] { scanner.end_chromosome(); });
        });
    // The last chromosomes may still be waiting in a batch that is not full; their `scored` calls
    // come from here, so nothing below may move above it.
    scoring([&] { scanner.finish(); });
    progress.finish();
    // Fails only when there was no window at all, as when the longest record has 250 bases and the
    // window 300. A genome whose windows were all skipped goes on and gives outputs without
    // regions.
    if (done_before == 0 && std::none_of(run.chromosomes.begin(), run.chromosomes.end(),
                                         [](const auto& c) { return c.windows_skipped > 0; })) {
        throw command_failure(exit_bad_input, "no record is as long as the window of " +
                                                  std::to_string(o.window) +
                                                  " bases (the longest, '" + longest_name +
                                                  "', has " + std::to_string(longest) + ")");
    }

    const auto t = clock::now();
    // Needs the regions of the whole genome, hence not done in `scored`; the names in the BED and
    // narrowPeak are made from these ranks.
    scan::rank_regions(regions);
    if (model.expected_precision) {
        for (auto& g : regions) g.expected_precision = model.expected_precision(g.peak_probability);
    }
    genome.regions = std::move(regions);
    // Points into `genome`, so it is set after the move and `genome.regions` must not change until
    // the JSON is written.
    run.regions = &genome.regions;
    if (to_stdout) {
        if (!o.standard_output) {
            throw command_failure(exit_usage,
                                  "-o -: no standard output to write the narrowPeak to");
        }
        // This path ends here: no file was opened, so there is no description, map or summary to
        // write.
        o.standard_output(scan::narrowpeak_text(genome));
        return;
    }
    // The track, the largest, straight to its file; then the others, in their order.
    scan::write_bedgraph(genome, [&](std::string_view text) { files[0].write(text); });
    // The indices follow the suffix order: track, BED, narrowPeak, sizes, and the JSON as the
    // last.
    files[1].write(scan::bed_text(genome));
    files[2].write(scan::narrowpeak_text(genome));
    files[3].write(scan::sizes_text(genome));
    // Stops the build when a suffix is added or removed, since the fixed indices above would then
    // leave a file empty or write to the wrong one.
    static_assert(scan::scan_file_suffixes.size() == 5);
    // Taken before the description is written because it is part of it; committing the files and
    // making the map are not included.
    run.seconds = seconds_since(wall);
    run.timing = {{"features", timing.features},
                  {"scoring", timing.scoring},
                  {"writing", writing + seconds_since(t)}};
    files.back().write(scan::scan_json(run));
    // The last chance to stop with no output in place.
    check_interrupt();
    // Held by this local until the function returns or throws, so it covers the commits and the
    // map alike.
    const std::shared_ptr<void> lock = o.lock_outputs ? o.lock_outputs(prefix) : nullptr;
    for (auto& f : files) f.commit();
    const bool map = o.report || !o.known.empty();
    if (map) {
        try {
            // Gets the prefix and not the results in memory, so it has to come after the files
            // stand under their final names.
            report::write_origin_map(prefix, o.known, "", check_interrupt);
        } catch (const command_failure& e) {
            // Keeps the status of the original failure and adds that the scan itself succeeded, so
            // the user need not run it again for the other files.
            throw command_failure(
                e.status(),
                std::string(e.what()) + "; the scan's files were written, the map was not");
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
    // A percentage here, where the JSON gives a fraction; the max avoids dividing by zero for an
    // empty genome.
    const double share = 100.0 * static_cast<double>(total_counts.bases_called) /
                         static_cast<double>(std::max<std::size_t>(total_counts.length, 1));
    const std::string shown = message_text(prefix, std::string::npos);  // a name the user typed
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
                 share, seconds_since(wall), o.pool ? o.pool->size() : 1u, timing.features,
                 timing.scoring, writing, shown.c_str());
    if (run.end_rule) {
        std::string treated;
        // The separator goes in only once there is a name before it, and an empty result is shown
        // as "none of the records".
        for (const auto& n : run.chromosome_ends) treated += (treated.empty() ? "" : ", ") + n;
        std::fprintf(stderr,
                     "tandrel: chromosome ends (windows near them score lower; --no-ends turns "
                     "this off): %s\n",
                     treated.empty() ? "none of the records" : treated.c_str());
    }
    if (map) std::fprintf(stderr, "tandrel: origin map %s.html\n", shown.c_str());
}

}  // namespace tandrel::scan
