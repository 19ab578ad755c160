// Scan windows over a chromosome: the grid, which windows are clean, and vectors computed
// from the chromosome's shared index against the per-sequence definition.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/feature_vector.hpp"
#include "features/genome_windows.hpp"

namespace tandrel {
namespace {

std::string random_dna(std::size_t n, std::mt19937& rng) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

TEST(GenomeWindows, GridCountsWindowsThatFitAndTilesTheTrack) {
    struct grid_case {
        std::size_t length, width, step, windows;
    };
    const grid_case cases[] = {
        {299, 300, 50, 0}, {300, 300, 50, 1},   {349, 300, 50, 1},
        {350, 300, 50, 2}, {1000, 300, 50, 15}, {1000, 100, 300, 4},
    };
    for (const auto& c : cases) {
        const window_grid g{c.width, c.step};
        EXPECT_EQ(g.count(c.length), c.windows) << c.length << "/" << c.width << "/" << c.step;
    }
    // Central steps abut: each interval starts where the previous one ends, inside its window.
    const window_grid g{300, 50};
    EXPECT_EQ(g.track_interval(0), (std::pair<std::size_t, std::size_t>{125, 175}));
    for (std::size_t k = 1; k < 10; ++k) {
        EXPECT_EQ(g.track_interval(k).first, g.track_interval(k - 1).second);
    }
    EXPECT_EQ(g.centre(2), 250u);
    // A step wider than the window gives the window itself, with gaps between.
    const window_grid wide{100, 300};
    EXPECT_EQ(wide.track_interval(1), (std::pair<std::size_t, std::size_t>{300, 400}));
}

TEST(GenomeWindows, WindowsHoldingAnotherLetterAreNotClean) {
    // 1000 bases, windows of 100 every 50 (19 windows); an N at 0, a run of N at 480..519
    // and an R at 999 (the last base).
    std::string s(1000, 'A');
    s[0] = 'N';
    for (int i = 480; i < 520; ++i) s[i] = 'N';
    s[999] = 'R';
    const auto ok = acgt_windows(s, window_grid{100, 50});
    ASSERT_EQ(ok.size(), 19u);
    std::vector<std::size_t> bad;
    for (std::size_t k = 0; k < ok.size(); ++k) {
        if (!ok[k]) bad.push_back(k);
    }
    // Window k covers [50k, 50k + 100): the N at 0 spoils window 0, the run spoils the
    // windows from 400 to 500 (8, 9, 10), the last base the final window (18).
    EXPECT_EQ(bad, (std::vector<std::size_t>{0, 8, 9, 10, 18}));
    EXPECT_TRUE(acgt_windows(std::string(99, 'A'), window_grid{100, 50}).empty());
}

TEST(GenomeWindows, SharedIndexGivesTheBitsOfEachWindowAlone) {
    std::mt19937 rng(20261220);
    std::string chromosome = random_dna(20000, rng);
    // Runs of N and single ambiguity codes elsewhere must not reach a clean window's values;
    // long homopolymers and a stretch without C give NaN Markov rows and zero correlations.
    for (int i = 3000; i < 3100; ++i) chromosome[i] = 'N';
    chromosome[7777] = 'Y';
    for (int i = 9000; i < 9400; ++i) chromosome[i] = 'A';
    for (int i = 12000; i < 12600; ++i) chromosome[i] = "AGT"[rng() % 3];
    const chromosome_index index(chromosome);
    std::vector<double> v;
    int compared = 0;
    for (const std::size_t width : {53, 55, 300, 1000}) {
        const window_grid g{width, 37};
        const auto ok = acgt_windows(chromosome, g);
        for (std::size_t k = 0; k < ok.size(); ++k) {
            if (!ok[k]) continue;
            index.window_vector(g.start(k), width, v);
            const auto expected = feature_vector(chromosome.substr(g.start(k), width));
            ASSERT_TRUE(testing::same_bits(v, expected))
                << "width " << width << ", start " << g.start(k);
            ++compared;
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_THROW(index.window_vector(19990, 53, v), std::invalid_argument);
    EXPECT_THROW(index.window_vector(0, 52, v), std::invalid_argument);
}

}  // namespace
}  // namespace tandrel
