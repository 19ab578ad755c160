#include "scan/scan_regions.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <numeric>
#include <set>

namespace tandrel::scan {

namespace {

// The called windows first..last (inclusive grid indices) of one cluster: each overlaps or
// abuts the called window before it. Windows between them may score lower.
struct cluster {
    std::size_t first = 0;
    std::size_t last = 0;
};

bool called(double p, double threshold) {
    return !std::isnan(p) && p >= threshold;
}

// A skipped window sits below everything when peaks and valleys are sought.
double level(double p) {
    return std::isnan(p) ? -std::numeric_limits<double>::infinity() : p;
}

std::vector<cluster> clusters_of(std::span<const double> p, const window_grid& grid,
                                 double threshold) {
    std::vector<cluster> out;
    for (std::size_t k = 0; k < p.size(); ++k) {
        if (!called(p[k], threshold)) continue;
        if (!out.empty() && grid.start(k) <= grid.start(out.back().last) + grid.width) {
            out.back().last = k;
        } else {
            out.push_back({k, k});
        }
    }
    return out;
}

// Called local maxima of a cluster; a flat top gives its middle window.
void cluster_peaks(std::span<const double> p, const cluster& c, double threshold,
                   std::vector<std::size_t>& out) {
    for (std::size_t a = c.first; a <= c.last;) {
        std::size_t b = a;
        while (b < c.last && level(p[b + 1]) == level(p[a])) ++b;
        const bool rises = a == c.first || level(p[a - 1]) < level(p[a]);
        const bool falls = b == c.last || level(p[b + 1]) < level(p[b]);
        if (rises && falls && called(p[a], threshold)) out.push_back(a + (b - a) / 2);
        a = b + 1;
    }
}

}  // namespace

std::vector<origin_region> call_regions(std::span<const double> p, const window_grid& grid,
                                        double threshold, std::size_t min_distance,
                                        std::size_t chromosome) {
    const auto clusters = clusters_of(p, grid, threshold);
    std::vector<std::size_t> candidates;
    for (const auto& c : clusters) cluster_peaks(p, c, threshold, candidates);

    // Highest first (ties: the earlier window); a peak survives when no surviving peak lies
    // closer than min_distance. Centres grow with the grid index, so a sorted set of the
    // survivors' centres answers "nearest" with one lookup on either side.
    std::vector<std::size_t> order = candidates;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return p[a] > p[b]; });
    std::set<std::size_t> kept_centres;
    std::vector<std::uint8_t> kept(p.size(), 0);
    for (const std::size_t k : order) {
        const std::size_t c = grid.centre(k);
        const auto above = kept_centres.lower_bound(c);
        if (above != kept_centres.end() && *above - c < min_distance) continue;
        if (above != kept_centres.begin() && c - *std::prev(above) < min_distance) continue;
        kept_centres.insert(c);
        kept[k] = 1;
    }

    std::vector<origin_region> regions;
    for (const auto& c : clusters) {
        std::vector<std::size_t> peaks;
        for (std::size_t k = c.first; k <= c.last; ++k) {
            if (kept[k]) peaks.push_back(k);
        }
        // One region per surviving peak; a cluster whose peaks were all suppressed is dropped.
        std::size_t start = grid.start(c.first);
        for (std::size_t i = 0; i < peaks.size(); ++i) {
            std::size_t end = grid.start(c.last) + grid.width;
            if (i + 1 < peaks.size()) {
                // The lowest window between two peaks (the first of equals) parts them at its
                // centre, which lies strictly between the peaks' centres.
                std::size_t valley = peaks[i] + 1;
                for (std::size_t k = valley + 1; k < peaks[i + 1]; ++k) {
                    if (level(p[k]) < level(p[valley])) valley = k;
                }
                end = grid.centre(valley);
            }
            origin_region g;
            g.chromosome = chromosome;
            g.start = start;
            g.end = end;
            g.peak_window = peaks[i];
            g.peak_offset = grid.centre(peaks[i]) - start;
            g.peak_probability = p[peaks[i]];
            regions.push_back(g);
            start = end;
        }
    }
    return regions;
}

void rank_regions(std::vector<origin_region>& regions) {
    std::vector<std::size_t> order(regions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return regions[a].peak_probability > regions[b].peak_probability;
    });
    for (std::size_t i = 0; i < order.size(); ++i) regions[order[i]].rank = static_cast<int>(i + 1);
}

int bed_score(double probability) {
    const long score = std::lround(1000.0 * probability);
    return static_cast<int>(std::clamp(score, 0L, 1000L));
}

}  // namespace tandrel::scan
