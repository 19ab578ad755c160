// Scan windows over a chromosome: the grid, which windows are clean, and vectors computed
// from the chromosome's shared index against the per-sequence definition.
#include <gtest/gtest.h>

#include <random>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/fasta_reader.hpp"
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

// The one walk of every command, on the edges a genome reaches: gaps at either end, a step
// wider than the record, a tail shorter than a step, a record shorter than the window.
TEST(GenomeWindows, WalkVisitsTheGridAndTellsCleanWindows) {
    using v = std::vector<std::pair<std::size_t, bool>>;
    struct walk_case {
        const char* what;
        std::string seq;
        std::size_t width, step;
        v expected;
    };
    const walk_case cases[] = {
        {"clean, last window flush with the end", "ACGTACGTAC", 4, 3,
         v{{0, true}, {3, true}, {6, true}}},
        {"a tail shorter than a step is in no window", "ACGTACGTACG", 4, 3,
         v{{0, true}, {3, true}, {6, true}}},
        {"gap at the first base", "NCGTACGTAC", 4, 2,
         v{{0, false}, {2, true}, {4, true}, {6, true}}},
        {"gap at the last base", "ACGTACGTAN", 4, 2,
         v{{0, true}, {2, true}, {4, true}, {6, false}}},
        {"two gaps", "ACNTACGTRC", 3, 1,
         v{{0, false},
           {1, false},
           {2, false},
           {3, true},
           {4, true},
           {5, true},
           {6, false},
           {7, false}}},
        {"record exactly one window", "ACGYA", 5, 1, v{{0, false}}},
        {"record shorter than the window", "ACGTA", 6, 1, v{}},
        {"a step wider than the record", "ACGTACGT", 3, SIZE_MAX, v{{0, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const window_grid grid{c.width, c.step};
        v walked;
        std::size_t expected_k = 0;
        for_each_window(c.seq, grid, [&](std::size_t k, std::size_t start, bool clean) {
            EXPECT_EQ(k, expected_k++);
            EXPECT_EQ(start, grid.start(k));
            EXPECT_LE(start + c.width, c.seq.size());
            walked.emplace_back(start, clean);
        });
        EXPECT_EQ(walked, c.expected);
        // The list form and the count agree with the walk.
        const auto ok = acgt_windows(c.seq, grid);
        ASSERT_EQ(ok.size(), walked.size());
        EXPECT_EQ(grid.count(c.seq.size()), walked.size());
        for (std::size_t k = 0; k < ok.size(); ++k) EXPECT_EQ(ok[k] != 0, walked[k].second);
        // Walked in pieces of any size, waiting for letters beyond each window or not.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.seq.size()}) {
            for (const std::size_t beyond : {0, 2}) {
                window_walk walk(grid);
                v streamed;
                std::size_t k = 0;
                bool clean = false;
                for (std::size_t at = 0; at < c.seq.size(); at += piece) {
                    walk.append(std::string_view(c.seq).substr(at, piece));
                    while (walk.next(k, clean, beyond)) {
                        EXPECT_EQ(k, streamed.size());
                        EXPECT_LE(grid.start(k) + c.width + beyond, walk.length());
                        streamed.emplace_back(grid.start(k), clean);
                    }
                }
                while (walk.next(k, clean, beyond, true))
                    streamed.emplace_back(grid.start(k), clean);
                EXPECT_EQ(streamed, c.expected) << "pieces of " << piece << ", " << beyond;
            }
        }
    }
}

// Letters kept in two bits, with runs of N and IUPAC codes, read back exactly anywhere.
TEST(GenomeWindows, PackedLettersReadBackEveryStretch) {
    std::mt19937 rng(7);
    std::string s = random_dna(2000, rng);
    for (std::size_t i = 100; i < 160; ++i) s[i] = 'N';
    s[0] = 'R';
    s[31] = 'Y';
    s[32] = 'Y';
    s[33] = 'N';
    s[1999] = 'N';
    packed_letters packed;
    // Appended in uneven pieces, so that runs and words continue across appends.
    for (std::size_t at = 0, n = 1; at < s.size(); at += n, n = n * 3 % 97 + 1) {
        packed.append(std::string_view(s).substr(at, n));
    }
    ASSERT_EQ(packed.size(), s.size());
    EXPECT_EQ(packed.substr(0), s);
    for (const auto& [pos, n] : std::vector<std::pair<std::size_t, std::size_t>>{
             {0, 1}, {30, 5}, {99, 62}, {120, 10}, {1990, 100}, {2000, 5}, {64, 0}}) {
        EXPECT_EQ(packed.substr(pos, n), s.substr(pos, n)) << pos << "+" << n;
    }
    EXPECT_THROW(packed.substr(2001, 1), std::out_of_range);
}

TEST(GenomeWindows, NamesAreRegionsOfTheRecordsFirstWord) {
    struct name_case {
        const char* record;
        std::size_t start, width;
        const char* name;
    };
    const name_case cases[] = {
        {"chrIV from strain S288C", 1000, 300, "chrIV:1001-1300"},
        {"chrM\tmito", 0, 60, "chrM:1-60"},
        {"plain", 69, 300, "plain:70-369"},
        {"", 0, 55, ":1-55"},
    };
    for (const auto& c : cases) EXPECT_EQ(window_name(c.record, c.start, c.width), c.name);
    // The first word is the chromosome of a genome's record for every command.
    EXPECT_EQ(record_first_word("chrIV some description"), "chrIV");
    EXPECT_EQ(record_first_word("chr7\tx"), "chr7");
    EXPECT_EQ(record_first_word("plain"), "plain");
    EXPECT_EQ(record_first_word(" leading"), "");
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
