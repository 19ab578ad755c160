// Throughput of the feature library, and how far it is ahead of the literal definition.
//
// The literal reference evaluates every correlation factor wherever a formula names it and
// searches the vocabulary by string comparison; the library computes theta_1..theta_50 once
// per sequence from a 64 x 64 pair table. After the run the fast/naive ratio at 1000 bp is
// printed (the goal is at least 2000).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"
#include "features/multi_pseknc.hpp"
#include "random_sequences.hpp"
#include "reference_features.hpp"

namespace {

namespace ref = tandrel::reference;

// The seed depends on the length alone, so each benchmark at one length gets the same letters: at
// 1000 it is 1000 * 7919 + 1 = 7919001. The fast and literal runs therefore work on identical
// input, and their times can be divided.
std::string random_dna(std::int64_t length) {
    std::mt19937_64 rng(static_cast<std::uint64_t>(length) * 7919u + 1u);
    return ref::random_sequence(rng, static_cast<std::size_t>(length), ref::sequence_kind::uniform);
}

// Call this after the timed loop, when iterations() holds the final count. One iteration handles
// one sequence, so kIsRate turns the count into sequences per second.
void count_sequences(benchmark::State& state) {
    state.counters["sequences/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void feature_vector(benchmark::State& state) {
    const std::string s = random_dna(state.range(0));
    for (auto _ : state) {
        auto v = tandrel::feature_vector(s);
        benchmark::DoNotOptimize(v.data());
    }
    count_sequences(state);
}
// The 1000 case feeds the ratio: print_ratio looks it up as "feature_vector/1000", so renaming the
// function or dropping this argument silences that line.
BENCHMARK(feature_vector)
    ->Arg(300)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

void feature_vector_with_file(benchmark::State& state) {
    const std::string s = random_dna(state.range(0));
    // mkdtemp replaces the X's in place and returns this same array, so it must be writable and
    // outlive dir.
    char pattern[] = "/tmp/tandrel-bench-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    if (!dir) {
        state.SkipWithError("cannot create a temporary folder");
        return;
    }
    const std::filesystem::path file = std::filesystem::path(dir) / "res0.csv";
    for (auto _ : state) {
        auto v = tandrel::feature_vector(s);
        tandrel::write_feature_file(file, v);
    }
    // Runs after the loop, so the clean-up is not timed; the folder is made anew on each call of
    // this function.
    std::filesystem::remove_all(dir);
    count_sequences(state);
}
BENCHMARK(feature_vector_with_file)->Arg(300)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void reference_literal(benchmark::State& state) {
    const std::string s = random_dna(state.range(0));
    for (auto _ : state) {
        auto v = ref::feature_vector(s, ref::theta_mode::literal);
        benchmark::DoNotOptimize(v.data());
    }
    count_sequences(state);
}
BENCHMARK(reference_literal)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// Table numbers count from 1 and slots from 0: {3, 9} sets slots 2 and 8, the rest stay 0. A table
// number of 0 would wrap to a huge index.
tandrel::table_selection selection(std::initializer_list<int> tables) {
    tandrel::table_selection s{};
    for (int k : tables) s[static_cast<std::size_t>(k - 1)] = 1;
    return s;
}

void tztq(benchmark::State& state, int lambda, int type, double w,
          tandrel::table_selection select) {
    const std::string s = random_dna(state.range(0));
    for (auto _ : state) {
        auto block = tandrel::tztq(s, lambda, type, w, select);
        benchmark::DoNotOptimize(block.data());
    }
    count_sequences(state);
}
const auto all_tables = selection({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
BENCHMARK_CAPTURE(tztq, type1_all_tables_lambda10, 10, 1, 0.1, all_tables)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(tztq, type2_T3_T9_lambda20, 20, 2, 0.1, selection({3, 9}))
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(tztq, type2_all_tables_lambda10, 10, 2, 0.1, all_tables)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(tztq, type1_T9_T11_lambda50, 50, 1, 0.05, selection({9, 11}))
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

// Lambda 10, type 1, weight 0.1 and all tables match the type1_all_tables_lambda10 capture, so the
// two can be compared at 1000 bp.
void tztq_reference(benchmark::State& state) {
    const std::string s = random_dna(state.range(0));
    for (auto _ : state) {
        auto block = ref::tztq(s, 10, 1, 0.1, all_tables);
        benchmark::DoNotOptimize(block->data());
    }
    count_sequences(state);
}
BENCHMARK(tztq_reference)
    ->Name("tztq_reference/type1_all_tables_lambda10")
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

// The console output as usual, plus the fast/naive ratio once both 1000 bp runs are in.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    // Colour codes go out only when stdout is a terminal, which keeps redirected output plain.
    ratio_reporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Aggregates such as means and failed runs are left out. If a benchmark is repeated
            // under one name, the last repetition overwrites the earlier ones.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // The accumulated time is in seconds over all iterations, whatever unit the
                // benchmark displays, so microsecond and millisecond benchmarks divide correctly.
                seconds_[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratio() {
        const auto fast = seconds_.find("feature_vector/1000");
        const auto naive = seconds_.find("reference_literal/1000");
        // A command-line filter can leave out either run; then no ratio is printed.
        if (fast == seconds_.end() || naive == seconds_.end()) return;
        const double ratio = naive->second / fast->second;
        std::printf("fast/naive ratio at 1000 bp: %.0f (target >= 2000)\n", ratio);
    }

  private:
    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has already removed the flags it knows from argv, so whatever remains is an
    // error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::fflush(stdout);
    // Must follow the run, since ReportRuns fills the times during it.
    reporter.print_ratio();
    benchmark::Shutdown();
    return 0;
}
