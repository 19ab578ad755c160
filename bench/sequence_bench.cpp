// Cost of the sequence model per window: the motif features alone and the whole
// probability, on 300-bp windows (a genome scan of S. cerevisiae at step 50 scores about
// 240,000 of them). The goal is a few microseconds a window on one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "models/sequence_model.hpp"
#include "models/sequence_features.hpp"

namespace {

// The shipped S. cerevisiae model (its 34-position matrix), else the test fixture.
std::filesystem::path model_path() {
    const char* dir = std::getenv("TANDREL_SOURCE_DIR");
    const std::filesystem::path root(dir ? dir : TANDREL_SOURCE_DIR_DEFAULT);
    const auto shipped = root / "package" / "models" / "s_cerevisiae_sequence.json";
    if (std::filesystem::is_regular_file(shipped)) return shipped;
    return root / "tests" / "package" / "fixtures" / "sequence_model.json";
}

// AT-rich like a yeast genome (62 % A/T), reproducible.
std::vector<std::string> windows(std::size_t count, std::size_t length) {
    std::mt19937_64 rng(20261220);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::string> out(count, std::string(length, 'A'));
    for (auto& w : out) {
        for (char& c : w) {
            const double x = u(rng);
            c = x < 0.31 ? 'A' : x < 0.62 ? 'T' : x < 0.81 ? 'C' : 'G';
        }
    }
    return out;
}

void sequence_features_300(benchmark::State& state) {
    const auto model = tandrel::models::sequence_model::load(model_path());
    const auto ws = windows(256, 300);
    std::vector<double> out(tandrel::sequence_feature_count());
    std::size_t i = 0;
    for (auto _ : state) {
        tandrel::sequence_features(ws[i++ % ws.size()], model.definition(), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["windows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(sequence_features_300)->Unit(benchmark::kMicrosecond);

void sequence_probability_300(benchmark::State& state) {
    const auto model = tandrel::models::sequence_model::load(model_path());
    const auto ws = windows(256, 300);
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(model.probability(ws[i++ % ws.size()]));
    }
    state.counters["windows/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(sequence_probability_300)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
