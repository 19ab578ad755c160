// Engine benchmarks: batch extraction of 1 kb sequences on one and on all threads (with and
// without the feature files), the start of the embedded interpreter, and one call of a
// trivial predictor.
//
// The interpreter starts once per process, so its cost is timed once, before the benchmark
// loop, and printed on the first line.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "features/feature_vector.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> random_batch(int n, std::size_t length) {
    std::mt19937 rng(42);
    std::vector<std::string> seqs(static_cast<std::size_t>(n), std::string(length, 'A'));
    for (auto& s : seqs) {
        for (char& c : s) c = "ACGT"[rng() % 4];
    }
    return seqs;
}

class null_progress : public API::progress_indicator {
  public:
    int value() const override { return 0; }
    void set_value(int) override {}
};

// The one engine of the process, made by main in a scratch folder with a trivial predictor.
API::api* engine = nullptr;

void BM_batch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int threads =
        state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
    const auto seqs = random_batch(n, 1000);
    omp_set_num_threads(threads);
    for (auto _ : state) benchmark::DoNotOptimize(engine->start(n, seqs));
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * n);
}
// Second argument: threads, 0 for all of them.
BENCHMARK(BM_batch)
    ->ArgsProduct({{1, 5, 1000}, {1, 0}})
    ->ArgNames({"sequences", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same loop without the feature files: what the threads gain on the computation alone,
// since writing many small files in one folder is bound by the file system.
void BM_vectors_only(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int threads =
        state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
    const auto seqs = random_batch(n, 1000);
    omp_set_num_threads(threads);
    for (auto _ : state) {
        std::vector<std::vector<double>> result(static_cast<std::size_t>(n));
#pragma omp parallel for
        for (int i = 0; i < n; ++i) result[i] = tandrel::feature_vector(seqs[i]);
        benchmark::DoNotOptimize(result);
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_vectors_only)
    ->ArgsProduct({{1, 5, 1000}, {1, 0}})
    ->ArgNames({"sequences", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_predictor_call(benchmark::State& state) {
    engine->start(1, random_batch(1, 1000));
    null_progress progress;
    for (auto _ : state) {
        auto labels = engine->pse_api(0, progress);
        if (!labels) state.SkipWithError(engine->last_error().c_str());
        benchmark::DoNotOptimize(labels);
    }
}
BENCHMARK(BM_predictor_call)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/tandrel-engine-bench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const fs::path scratch = pattern;
    const fs::path previous = fs::current_path();
    fs::create_directory(scratch / "package");
    std::ofstream(scratch / "package" / "pelvex.py") << "def p0(name):\n    return 1\n";
    fs::current_path(scratch);

    const auto t0 = std::chrono::steady_clock::now();
    auto owned = std::make_unique<API::api>();
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("interpreter start and import of a trivial predictor: %.1f ms%s\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(),
                owned->predictor_loaded() ? "" : " (FAILED)");
    engine = owned.get();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    owned.reset();
    fs::current_path(previous);
    fs::remove_all(scratch);
    return 0;
}
