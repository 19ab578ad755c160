// The 550 values of every clean window of a genome, and nothing else: the floor that a
// genome scan is measured against. Prints one line, "windows seconds", for
//   tandrel-scan-vectors-bench GENOME.fa[.gz] WIDTH STEP THREADS
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/fasta_reader.hpp"
#include "features/genome_windows.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s GENOME WIDTH STEP THREADS\n", argv[0]);
        return 1;
    }
    const tandrel::window_grid grid{std::strtoul(argv[2], nullptr, 10),
                                    std::strtoul(argv[3], nullptr, 10)};
    const int threads = std::atoi(argv[4]);
    tandrel::fasta_reader reader(argv[1], tandrel::genome_dialect());
    std::vector<std::string> chromosomes;
    while (auto r = reader.next()) chromosomes.push_back(std::move(r->sequence));

    const auto t = std::chrono::steady_clock::now();
    std::size_t windows = 0;
    double checksum = 0.0;  // keeps the work from being optimised away
    for (const auto& s : chromosomes) {
        const tandrel::chromosome_index index(s);
        const auto ok = tandrel::acgt_windows(s, grid);
        const auto n = static_cast<long>(ok.size());
#pragma omp parallel num_threads(threads) reduction(+ : windows, checksum)
        {
            std::vector<double> v;
#pragma omp for schedule(static)
            for (long k = 0; k < n; ++k) {
                if (!ok[static_cast<std::size_t>(k)]) continue;
                index.window_vector(grid.start(static_cast<std::size_t>(k)), grid.width, v);
                checksum += v[0];
                ++windows;
            }
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
    std::printf("%zu %.4f %.1f\n", windows, seconds, checksum);
    return 0;
}
