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
    void rethrow() const {
        for (const auto& e : errors_) {
            if (e) std::rethrow_exception(e);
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
    const auto ok = acgt_windows(sequence, grid);
    return static_cast<std::size_t>(std::count(ok.begin(), ok.end(), std::uint8_t{1}));
}

std::vector<double> score_chromosome(std::string_view sequence, const scan_settings& settings,
                                     const window_scorer& scorer, scan_timing& timing,
                                     const std::function<void(std::size_t)>& after_batch) {
    const window_grid& grid = settings.grid;
    const auto ok = acgt_windows(sequence, grid);
    std::vector<std::size_t> clean;
    for (std::size_t k = 0; k < ok.size(); ++k) {
        if (ok[k]) clean.push_back(k);
    }
    std::vector<double> probability(ok.size(), std::numeric_limits<double>::quiet_NaN());
    if (clean.empty()) return probability;

    // Indexing the chromosome once serves every window that overlaps a trinucleotide.
    const clock::time_point indexed = clock::now();
    std::vector<std::vector<double>> units;
    std::optional<chromosome_index> index;
    if (scorer.uses_composition) index.emplace(sequence);
    timing.features += seconds_since(indexed);

    const std::size_t batch = std::max<std::size_t>(settings.batch, 1);
    std::optional<worker_pool> own;
    if (settings.pool == nullptr) own.emplace(static_cast<unsigned>(std::max(settings.threads, 1)));
    worker_pool& threads = settings.pool != nullptr ? *settings.pool : *own;
    for (std::size_t done = 0; done < clean.size();) {
        const std::size_t m = std::min(batch, clean.size() - done);
        const std::size_t* windows = clean.data() + done;

        if (scorer.uses_composition) {
            const clock::time_point t = clock::now();
            units.resize(m);
            loop_errors errors(m);
            parallel_windows(m, threads, [&](std::size_t i, std::vector<double>& vector) {
                try {
                    index->window_vector(grid.start(windows[i]), grid.width, vector);
                    units[i] = to_file_units(vector);
                } catch (...) {
                    errors.capture(i);
                }
            });
            errors.rethrow();
            timing.features += seconds_since(t);
        }

        const clock::time_point t = clock::now();
        if (scorer.per_window) {
            loop_errors errors(m);
            parallel_windows(m, threads, [&](std::size_t i, std::vector<double>&) {
                try {
                    const std::size_t start = grid.start(windows[i]);
                    const std::span<const double> u = scorer.uses_composition
                                                          ? std::span<const double>(units[i])
                                                          : std::span<const double>();
                    const double p = scorer.per_window(sequence.substr(start, grid.width), u);
                    check_probability(p, start);
                    probability[windows[i]] = p;
                } catch (...) {
                    errors.capture(i);
                }
            });
            errors.rethrow();
        } else {
            const auto p = scorer.per_batch(units);
            if (p.size() != m) {
                throw scoring_error("the model returned " + std::to_string(p.size()) +
                                    " probabilities for " + std::to_string(m) + " windows");
            }
            for (std::size_t i = 0; i < m; ++i) {
                check_probability(p[i], grid.start(windows[i]));
                probability[windows[i]] = p[i];
            }
        }
        timing.scoring += seconds_since(t);
        done += m;
        if (after_batch) after_batch(done);
    }
    return probability;
}

}  // namespace tandrel::scan
