// The region caller on arbitrary window probabilities, grids, thresholds and distances:
// regions come in order along the chromosome without overlapping, inside it; each one's
// peak is a called window (at or above the threshold, not skipped) whose centre lies in the
// region, peaks are at least the minimum distance apart, and ranks order the regions by
// peak probability.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "scan/scan_regions.hpp"

namespace {

[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// Mostly probabilities on a coarse grid (so that ties and flat tops are common), some NaN
// (skipped windows), some exact thresholds.
double probability_from(std::uint8_t b) {
    if (b < 201) return b / 200.0;
    if (b < 230) return std::numeric_limits<double>::quiet_NaN();
    return (b - 230) / 25.0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 6) return 0;
    tandrel::window_grid grid;
    grid.width = 55 + data[0] * 3u;
    grid.step = 1 + data[1] * 2u;
    const double threshold = data[2] / 255.0;
    const std::size_t min_distance = (data[3] | (data[4] << 8)) % 5000;
    const std::size_t chromosome = data[5] % 3;
    std::vector<double> p;
    for (std::size_t i = 6; i < size && p.size() < 4096; ++i)
        p.push_back(probability_from(data[i]));
    const std::size_t length = p.empty() ? 0 : grid.start(p.size() - 1) + grid.width;
    auto regions = tandrel::scan::call_regions(p, grid, threshold, min_distance, chromosome);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto& r = regions[i];
        if (r.chromosome != chromosome) broken("region on another chromosome");
        if (!(r.start < r.end) || r.end > length) broken("region empty or past the end");
        if (r.peak_window >= p.size()) broken("peak window outside the grid");
        const double peak = p[r.peak_window];
        if (std::isnan(peak) || peak < threshold) broken("peak window not called");
        if (r.peak_probability != peak) broken("peak probability is not the window's");
        if (r.start + r.peak_offset != grid.centre(r.peak_window) ||
            r.start + r.peak_offset >= r.end) {
            broken("peak centre outside its region");
        }
        if (i > 0) {
            const auto& q = regions[i - 1];
            if (q.end > r.start) broken("regions overlap or are out of order");
            if (grid.centre(r.peak_window) - grid.centre(q.peak_window) < min_distance) {
                broken("peaks closer than the minimum distance");
            }
        }
        const int score = tandrel::scan::bed_score(r.peak_probability);
        if (score < 0 || score > 1000) broken("BED score outside 0..1000");
    }
    tandrel::scan::rank_regions(regions);
    std::vector<bool> seen(regions.size() + 1, false);
    for (const auto& r : regions) {
        if (r.rank < 1 || static_cast<std::size_t>(r.rank) > regions.size() || seen[r.rank]) {
            broken("ranks are not 1..n once each");
        }
        seen[r.rank] = true;
        for (const auto& o : regions) {
            if (o.rank < r.rank && o.peak_probability < r.peak_probability) {
                broken("a lower peak ranks higher");
            }
        }
    }
    return 0;
}
