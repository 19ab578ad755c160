// Region calling from window scores: merging, peak suppression, splitting, ranking.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "scan/scan_regions.hpp"

namespace tandrel::scan {
namespace {

// NaN fails every ordered comparison, so a score of this value never counts as at or above a
// threshold.
constexpr double skipped = std::numeric_limits<double>::quiet_NaN();

struct expected_region {
    std::size_t start, end, peak_window;
};

// One row of the table: an index into p is a window number, and regions are listed in genome
// order. Rows may omit grid only because it is the last member.
struct region_case {
    const char* what;
    std::vector<double> p;
    std::size_t min_distance;
    std::vector<expected_region> regions;
    window_grid grid = {300, 50};
};

// Grid 300/50 unless stated: window k covers [50k, 50k + 300), its centre is 50k + 150.
TEST(ScanRegions, MergeSplitAndSuppressAsTheTableSays) {
    // All scores exceed the 0.5 threshold, so this is one run ending at 20 * 50 + 300 = 1300. The
    // peak centres, 250 and 1050, are exactly 800 apart: a distance of 800 keeps both and cuts at
    // 650, the centre of window 10, while 801 keeps only the higher.
    std::vector<double> twin(21, 0.6);  // peaks at windows 2 and 18, valley at 10
    twin[2] = 0.9;
    twin[18] = 0.8;
    twin[10] = 0.55;
    twin[9] = 0.58;
    twin[11] = 0.58;
    // In the dip rows the centres of windows 0 and 2 are 100 apart, so 101 drops one peak;
    // otherwise the cut falls at 200, the centre of window 1. In the eleven-window rows the
    // centres are 500 apart, so a distance of 500 still keeps both.
    const region_case cases[] = {
        {"a lone window", {0.1, 0.9, 0.1}, 0, {{50, 350, 1}}},
        {"the threshold itself is called", {0.5}, 0, {{0, 300, 0}}},
        {"just below is not", {0.4999, 0.2}, 0, {}},
        {"a flat top peaks in its middle", {0.8, 0.8, 0.8}, 0, {{0, 400, 1}}},
        {"a slope has one peak, not one per window", {0.6, 0.7, 0.8, 0.9}, 0, {{0, 450, 3}}},
        {"two peaks of one run part at the valley", twin, 800, {{0, 650, 2}, {650, 1300, 18}}},
        {"peaks too close: the lower goes, one region", twin, 801, {{0, 1300, 2}}},
        {"a dip between overlapping windows parts two peaks",
         {0.9, 0.2, 0.8},
         0,
         {{0, 200, 0}, {200, 400, 2}}},
        {"the same dip merges when the peaks are too close", {0.9, 0.2, 0.8}, 101, {{0, 400, 0}}},
        {"a separate run within the distance is suppressed",
         {0.9, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.7},
         1000,
         {{0, 300, 0}}},
        {"and kept at a shorter distance",
         {0.9, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.7},
         500,
         {{0, 300, 0}, {500, 800, 10}}},
        {"the lower survives when it is first in the genome but far enough",
         {0.7, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.9},
         400,
         {{0, 300, 0}, {500, 800, 10}}},
        {"a skipped window between overlapping ones",
         {0.9, skipped, 0.9},
         0,
         {{0, 200, 0}, {200, 400, 2}}},
        {"windows that do not touch never merge",
         {0.9, 0.9},
         0,
         {{0, 100, 0}, {200, 300, 1}},
         window_grid{100, 200}},
        {"abutting windows merge", {0.9, 0.7}, 0, {{0, 200, 0}}, window_grid{100, 100}},
    };
    for (const auto& c : cases) {
        const auto got = call_regions(c.p, c.grid, 0.5, c.min_distance, 3);
        // Stops here on a mismatch, because the loop indexes both lists with the same i.
        ASSERT_EQ(got.size(), c.regions.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].start, c.regions[i].start) << c.what << ", region " << i;
            EXPECT_EQ(got[i].end, c.regions[i].end) << c.what << ", region " << i;
            EXPECT_EQ(got[i].peak_window, c.regions[i].peak_window) << c.what << ", region " << i;
            // The offset counts from the region's start: window 18 of the split track has its
            // centre at 1050, so a start of 650 gives 400.
            EXPECT_EQ(got[i].peak_offset, c.grid.centre(got[i].peak_window) - got[i].start)
                << c.what;
            EXPECT_EQ(got[i].peak_probability, c.p[got[i].peak_window]) << c.what;
            EXPECT_EQ(got[i].chromosome, 3u);
            if (i > 0) {
                // Ends are exclusive, so neighbours may share a boundary, as at 650 in the split
                // track.
                EXPECT_LE(got[i - 1].end, got[i].start) << c.what << ": overlap";
            }
        }
    }
}

TEST(ScanRegions, PeaksKeepTheMinimumDistanceOnLongNoisyTracks) {
    // A pseudo-random track: whatever the shape, surviving peaks are min_distance apart,
    // regions are disjoint and in order, and each holds its peak.
    std::vector<double> p(5000);
    std::uint32_t x = 12345;
    for (auto& v : p) {
        // Unsigned arithmetic wraps modulo 2^32, so the track is the same on every run. The upper
        // 24 bits divided by 2^24 give values in [0, 1).
        x = x * 1664525u + 1013904223u;
        v = static_cast<double>(x >> 8) / 16777216.0;
    }
    const window_grid g{300, 50};
    for (const std::size_t distance : {0u, 120u, 1000u, 5000u}) {
        const auto r = call_regions(p, g, 0.3, distance, 0);
        // An empty result would let the loop below pass without checking anything.
        ASSERT_FALSE(r.empty());
        for (std::size_t i = 0; i < r.size(); ++i) {
            EXPECT_LT(r[i].start, r[i].end);
            EXPECT_LT(r[i].peak_offset, r[i].end - r[i].start);
            EXPECT_GE(r[i].peak_probability, 0.3);
            if (i == 0) continue;
            EXPECT_LE(r[i - 1].end, r[i].start);
            EXPECT_GE(g.centre(r[i].peak_window) - g.centre(r[i - 1].peak_window), distance);
        }
    }
}

TEST(ScanRegions, RanksByPeakProbabilityTiesInGenomeOrder) {
    std::vector<origin_region> r(5);
    const double peaks[] = {0.7, 0.9, 0.7, 0.8, 0.95};
    for (std::size_t i = 0; i < r.size(); ++i) r[i].peak_probability = peaks[i];
    // Ranks are filled in place without reordering: the equal 0.7 peaks at indices 0 and 2 get 4
    // and 5.
    rank_regions(r);
    std::vector<int> ranks;
    for (const auto& g : r) ranks.push_back(g.rank);
    EXPECT_EQ(ranks, (std::vector<int>{4, 2, 5, 3, 1}));

    struct score_case {
        double p;
        int score;
    };
    for (const auto& c :
         {score_case{0.0, 0}, score_case{0.00049, 0}, score_case{0.5, 500}, score_case{0.8736, 874},
          score_case{0.99951, 1000}, score_case{1.0, 1000}}) {
        // The score is 1000 times the probability, rounded to nearest: 0.8736 gives 873.6, hence
        // 874.
        EXPECT_EQ(bed_score(c.p), c.score) << c.p;
    }
}

}  // namespace
}  // namespace tandrel::scan
