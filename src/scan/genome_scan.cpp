#include "scan/genome_scan.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "engine/predictor_module.hpp"

namespace tandrel::scan {

namespace {

using clock = std::chrono::steady_clock;

double seconds_since(clock::time_point t) {
    return std::chrono::duration<double>(clock::now() - t).count();
}

// The first exception of a parallel loop, in window order, rethrown after the loop, so
// that the message does not depend on the thread count.
class loop_errors {
  public:
    explicit loop_errors(std::size_t n) : errors_(n) {}
    void capture(std::size_t i) { errors_[i] = std::current_exception(); }
    /// Rethrows the first error, after telling `at` the index it came from.
    template <class At>
    void rethrow(At&& at) const {
        for (std::size_t i = 0; i < errors_.size(); ++i) {
            if (errors_[i]) {
                at(i);
                std::rethrow_exception(errors_[i]);
            }
        }
    }

  private:
    std::vector<std::exception_ptr> errors_;
};

// Runs body(i, scratch) for i = 0..n-1 on the pool's threads, 64 indices at a time, each
// chunk with its own scratch vector. The pool's threads block between loops instead of
// spinning, which keeps a busy machine's cores for work.
template <class Body>
void parallel_windows(std::size_t n, worker_pool& pool, Body&& body) {
    constexpr std::size_t chunk = 64;
    pool.run((n + chunk - 1) / chunk, [&](std::size_t c) {
        std::vector<double> scratch;
        const std::size_t to = std::min(n, (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < to; ++i) body(i, scratch);
    });
}

void check_probability(double p, std::size_t start) {
    if (!(p >= 0.0 && p <= 1.0)) {
        throw scoring_error("the model returned " + std::to_string(p) +
                            ", not a probability, for the window at base " +
                            std::to_string(start + 1));
    }
}

}  // namespace

std::size_t clean_window_count(std::string_view sequence, const window_grid& grid) {
    std::size_t n = 0;
    for_each_window(sequence, grid, [&](std::size_t, std::size_t, bool clean) { n += clean; });
    return n;
}

genome_scanner::genome_scanner(const scan_settings& settings, const window_scorer& scorer,
                               scan_timing& timing, scored_fn scored,
                               std::function<void(std::size_t)> after_batch)
    : settings_(settings),
      scorer_(scorer),
      timing_(timing),
      scored_(std::move(scored)),
      after_batch_(std::move(after_batch)) {
    if (settings.pool == nullptr)
        own_pool_.emplace(static_cast<unsigned>(std::max(settings.threads, 1)));
    pool_ = settings.pool != nullptr ? settings.pool : &*own_pool_;
}

void genome_scanner::begin_chromosome() {
    if (open_) end_chromosome();
    chromosome& c = chromosomes_.emplace_back(settings_.grid);
    c.number = added_++;
    // Without an end rule in force no record's ends are chromosome ends.
    c.ends_known = !(settings_.end_rule && scorer_.chromosome_ends);
    open_ = true;
}

void genome_scanner::append(std::string_view letters) {
    if (!open_) begin_chromosome();
    chromosome& c = chromosomes_.back();
    c.walk.append(letters);
    c.letters.append(letters);
    if (settings_.keep_letters) c.kept.append(letters);
    if (!c.ends_known) {
        const std::size_t reach = scorer_.end_letters;
        if (c.head.size() < reach) c.head.append(letters.substr(0, reach - c.head.size()));
        c.tail.append(letters);
        if (c.tail.size() > 2 * reach) c.tail.erase(0, c.tail.size() - reach);
    }
    walk(c);
}

void genome_scanner::end_chromosome() {
    if (!open_) begin_chromosome();
    open_ = false;
    chromosome& c = chromosomes_.back();
    c.complete = true;
    walk(c);
    hand_back_finished();
}

void genome_scanner::add(std::string_view sequence) {
    begin_chromosome();
    append(sequence);
    end_chromosome();
}

void genome_scanner::finish() {
    if (open_) end_chromosome();
    score_batch();
    hand_back_finished();
}

// Puts the windows whose letters have arrived into batches, scoring each batch filled.
void genome_scanner::walk(chromosome& c) {
    if (!c.ends_known) {
        // A record is a chromosome when it is long enough or begins in a telomeric tract,
        // which may be known before its end; else its end decides. Until then its windows
        // wait (the head of a record shorter than a chromosome).
        const std::size_t n = c.walk.length();
        if (scorer_.chromosome_ends(c.head, {}, n)) {
            c.ends = true;
            c.ends_known = true;
        } else if (c.complete) {
            c.ends = scorer_.chromosome_ends(c.head, c.tail, n);
            c.ends_known = true;
        }
        if (!c.ends_known) return;
        c.head = {};
        c.tail = {};
    }
    const std::size_t batch = std::max<std::size_t>(settings_.batch, 1);
    std::size_t k = 0;
    bool clean = false;
    while (c.walk.next(k, clean, scorer_.reach, c.complete)) {
        c.probability.push_back(std::numeric_limits<double>::quiet_NaN());
        if (clean) {
            if (c.in_batch++ == 0) c.first_in_batch = k;
            batch_.push_back({&c, k});
        }
        if (batch_.size() == batch) score_batch();
    }
    if (c.complete) c.walked = true;
    trim(c);
}

// Drops the letters no window left to score needs.
void genome_scanner::trim(chromosome& c) {
    const window_grid& grid = settings_.grid;
    if (c.walked && c.in_batch == 0) {
        c.letters = {};
        c.offset = c.walk.length();
        return;
    }
    const std::size_t first = grid.start(c.in_batch > 0 ? c.first_in_batch : c.walk.next_window());
    const std::size_t keep = first >= scorer_.reach ? first - scorer_.reach : 0;
    // In steps, so that the letters are not moved for every batch.
    if (keep > c.offset && keep - c.offset >= (std::size_t{1} << 16)) {
        c.letters.erase(0, std::min(keep - c.offset, c.letters.size()));
        c.offset = keep;
    }
}

void genome_scanner::hand_back_finished() {
    while (!chromosomes_.empty()) {
        chromosome& c = chromosomes_.front();
        if (!c.walked || c.in_batch > 0) return;
        scanned_chromosome done;
        done.number = c.number;
        done.length = c.walk.length();
        done.chromosome_ends = c.ends;
        done.letters = settings_.keep_letters ? &c.kept : nullptr;
        scored_(done, c.probability);
        chromosomes_.pop_front();
    }
}

void genome_scanner::score_batch() {
    if (batch_.empty()) return;
    const window_grid& grid = settings_.grid;
    const std::size_t m = batch_.size();
    worker_pool& threads = *pool_;
    failed_ = batch_.front().from->number;
    const auto fail_at = [&](std::size_t i) { failed_ = batch_[i].from->number; };

    if (scorer_.uses_composition) {
        const clock::time_point t = clock::now();
        // The batch's windows of one chromosome are consecutive; each such run gets the index
        // of just the letters its windows cover, so that the index never holds more than one
        // batch's span of a long chromosome.
        struct run {
            std::size_t offset;  // of the indexed letters in the chromosome
            chromosome_index index;
        };
        std::vector<run> runs;
        std::vector<std::uint32_t> run_of(m);
        for (std::size_t i = 0; i < m;) {
            std::size_t j = i;
            while (j + 1 < m && batch_[j + 1].from == batch_[i].from) ++j;
            const chromosome& from = *batch_[i].from;
            const std::size_t offset = grid.start(batch_[i].window);
            const std::size_t end = grid.start(batch_[j].window) + grid.width;
            runs.push_back(
                {offset,
                 chromosome_index(
                     std::string_view(from.letters).substr(offset - from.offset, end - offset))});
            for (std::size_t k = i; k <= j; ++k) {
                run_of[k] = static_cast<std::uint32_t>(runs.size() - 1);
            }
            i = j + 1;
        }
        units_.resize(m);
        loop_errors errors(m);
        parallel_windows(m, threads, [&](std::size_t i, std::vector<double>& vector) {
            try {
                const run& r = runs[run_of[i]];
                r.index.window_vector(grid.start(batch_[i].window) - r.offset, grid.width, vector);
                units_[i] = to_file_units(vector);
            } catch (...) {
                errors.capture(i);
            }
        });
        errors.rethrow(fail_at);
        timing_.features += seconds_since(t);
    }

    const clock::time_point t = clock::now();
    if (scorer_.per_window || scorer_.per_window_in_record) {
        loop_errors errors(m);
        parallel_windows(m, threads, [&](std::size_t i, std::vector<double>&) {
            try {
                const auto& [from, window] = batch_[i];
                const std::size_t start = grid.start(window);
                const std::span<const double> u = scorer_.uses_composition
                                                      ? std::span<const double>(units_[i])
                                                      : std::span<const double>();
                const double p =
                    scorer_.per_window_in_record
                        ? scorer_.per_window_in_record(from->letters, from->offset, start,
                                                       grid.width, u, from->ends)
                        : scorer_.per_window(std::string_view(from->letters)
                                                 .substr(start - from->offset, grid.width),
                                             u);
                check_probability(p, start);
                from->probability[window] = p;
            } catch (...) {
                errors.capture(i);
            }
        });
        errors.rethrow(fail_at);
    } else {
        const auto p = scorer_.per_batch(units_);
        if (p.size() != m) {
            throw scoring_error("the model returned " + std::to_string(p.size()) +
                                " probabilities for " + std::to_string(m) + " windows");
        }
        for (std::size_t i = 0; i < m; ++i) {
            fail_at(i);
            check_probability(p[i], grid.start(batch_[i].window));
            batch_[i].from->probability[batch_[i].window] = p[i];
        }
    }
    timing_.scoring += seconds_since(t);
    for (const auto& w : batch_) --w.from->in_batch;
    for (std::size_t i = 0; i < m; ++i) {
        if (i + 1 == m || batch_[i + 1].from != batch_[i].from) trim(*batch_[i].from);
    }
    batch_.clear();
    done_ += m;
    if (after_batch_) after_batch_(done_);
    hand_back_finished();
}

std::vector<double> score_chromosome(std::string_view sequence, const scan_settings& settings,
                                     const window_scorer& scorer, scan_timing& timing,
                                     const std::function<void(std::size_t)>& after_batch) {
    std::vector<double> probability;
    scan_settings one = settings;
    one.keep_letters = false;
    genome_scanner scanner(
        one, scorer, timing,
        [&](const scanned_chromosome&, std::vector<double>& p) { probability = std::move(p); },
        after_batch);
    scanner.add(sequence);
    scanner.finish();
    return probability;
}

}  // namespace tandrel::scan
