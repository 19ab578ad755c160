// The motif features (ACS matrix and core, flanks on the strand of the best match) and the
// AT-island features of a window, against values worked out by hand on small windows, the
// matrix scan against a plain sum on both strands, and the inputs they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/island_features.hpp"
#include "models/sequence_features.hpp"

namespace tandrel {
namespace {

std::string reverse_complement(std::string s) {
    std::reverse(s.begin(), s.end());
    for (char& c : s) c = c == 'A' ? 'T' : c == 'C' ? 'G' : c == 'G' ? 'C' : 'A';
    return s;
}

std::size_t code(char c) {
    return c == 'A' ? 0 : c == 'C' ? 1 : c == 'G' ? 2 : 3;
}

std::string random_dna(std::size_t n, std::mt19937& rng) {
    std::string s(n, 'A');
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

// A matrix that scores 2 for each letter of `consensus` and -1 for any other, core =
// consensus with one mismatch allowed, short flanks.
sequence_feature_definition small_definition(const std::string& consensus) {
    sequence_feature_definition d;
    const std::string letters = "ACGT";
    for (const char c : consensus) {
        std::array<double, 4> row{};
        for (std::size_t k = 0; k < 4; ++k) row[k] = letters[k] == c ? 2.0 : -1.0;
        d.pwm.push_back(row);
    }
    d.core = consensus;
    d.core_mismatches = 1;
    d.b_side = 4;
    d.c_side = 3;
    d.tract_min = 2;
    return d;
}

TEST(MotifFeatures, HandWorkedWindowsOnEitherStrand) {
    const auto d = small_definition("TTA");
    ASSERT_EQ(check_definition(d), "");
    struct motif_case {
        const char* what;
        std::string window;
        std::vector<double> expected;
    };
    // Names: pwm_best core_exact core_near | b_at b_skew b_longest_tract b_tract_share
    // b_longest_at_run | c_at c_skew c_longest_tract c_longest_at_run | window_at
    // window_longest_tract window_tract_share window_longest_at_run.
    const motif_case cases[] = {
        // TTA at 3 forward (6) and on the reverse strand at 4 (TAA, also 6): the forward one
        // wins the tie. Near matches (<= 1 mismatch): TTA TAA TTC forward, TAA TTA reverse.
        // B side = bases 6..9 ATTC, C side = bases 0..2 GCG.
        {"best match forward",
         "GCGTTAATTCG",
         {6, 2, 5, 0.75, 1.0 / 3.0, 2, 0.5, 3, 0, 0, 0, 0, 6.0 / 11.0, 2, 6.0 / 11.0, 6}},
        // Only TAA at 4 reads TTA, on the reverse strand: its B side is 5' on the forward
        // strand (bases 0..3 AATG, read as CATT: A and T swap, so the skew is positive),
        // its C side 3' (bases 7..9 GCG).
        {"best match on the reverse strand",
         "AATGTAAGCG",
         {6, 1, 3, 0.75, 1.0 / 3.0, 2, 0.5, 3, 0, 0, 0, 0, 0.6, 2, 0.4, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sequence_features(c.window, d), c.expected);
    }
}

// The matrix is scored in groups of three positions on both strands; with whole-number
// log-odds any order of summation gives the exact score, so the best one must equal the
// plain maximum over every start and strand, for every width (tails of one and two).
TEST(MotifFeatures, BestMatrixScoreIsThePlainMaximumOverBothStrands) {
    std::mt19937 rng(1221);
    for (std::size_t width = 1; width <= 8; ++width) {
        sequence_feature_definition d;
        for (std::size_t j = 0; j < width; ++j) {
            std::array<double, 4> row{};
            for (double& v : row) v = static_cast<double>(static_cast<int>(rng() % 9) - 4);
            d.pwm.push_back(row);
        }
        d.core = std::string(1, 'W');  // (a literal trips a false -Wrestrict in GCC 12)
        d.core_mismatches = 0;
        ASSERT_EQ(check_definition(d), "");
        for (int trial = 0; trial < 20; ++trial) {
            const std::string w = random_dna(width + rng() % 40, rng);
            const std::string rc = reverse_complement(w);
            double best = -1e300;
            for (std::size_t i = 0; i + width <= w.size(); ++i) {
                double forward = 0, reverse = 0;
                for (std::size_t j = 0; j < width; ++j) {
                    forward += d.pwm[j][code(w[i + j])];
                    reverse += d.pwm[j][code(rc[i + j])];
                }
                best = std::max({best, forward, reverse});
            }
            SCOPED_TRACE(w);
            EXPECT_EQ(sequence_features(w, d)[0], best) << "width " << width;
            // W matches A and T, on both strands: two per A or T.
            EXPECT_EQ(sequence_features(w, d)[1],
                      2.0 * static_cast<double>(std::count(w.begin(), w.end(), 'A') +
                                                std::count(w.begin(), w.end(), 'T')));
        }
    }
}

TEST(MotifFeatures, RefusesWhatCannotBeScored) {
    const auto d = small_definition("TTA");
    EXPECT_THROW(sequence_features("GCGNTAATTCG", d), std::invalid_argument);
    EXPECT_THROW(sequence_features("gcgttaattcg", d), std::invalid_argument);
    EXPECT_THROW(sequence_features("TT", d), std::invalid_argument);  // shorter than the matrix
    EXPECT_NO_THROW(sequence_features("TTA", d));
    struct definition_case {
        const char* what;
        void (*spoil)(sequence_feature_definition&);
    };
    const definition_case cases[] = {
        {"no matrix", [](sequence_feature_definition& x) { x.pwm.clear(); }},
        {"not finite", [](sequence_feature_definition& x) { x.pwm[0][1] = 1e300 * 1e10; }},
        {"core letter", [](sequence_feature_definition& x) { x.core = "TXA"; }},
        {"mismatches", [](sequence_feature_definition& x) { x.core_mismatches = 3; }},
        {"flank", [](sequence_feature_definition& x) { x.b_side = -1; }},
        {"tract", [](sequence_feature_definition& x) { x.tract_min = 0; }},
    };
    for (const auto& c : cases) {
        auto spoilt = d;
        c.spoil(spoilt);
        EXPECT_NE(check_definition(spoilt), "") << c.what;
    }
}

std::vector<double> islands(const std::string& window, const island_feature_definition& d) {
    std::vector<double> out(island_feature_count);
    island_features(window, d, out);
    return out;
}

TEST(IslandFeatures, HandWorkedWindows) {
    const island_feature_definition d{4, 8, 3, 5};  // short, long, tract_min, at_run_min
    ASSERT_EQ(check_island_definition(d), "");
    struct island_case {
        const char* what;
        std::string window;
        std::vector<double> expected;
    };
    // Names: window_at short_max_at short_min_at long_max_at long_min_at short_max_asymmetry
    // window_asymmetry longest_tract tract_share longest_at_run at_run_share at_runs_per_kb.
    const island_case cases[] = {
        // A 5, T 4 of 12. Sub-windows of 4: A/T 4 (AAAA) to 1 (TGCG), |A - T| up to 4; of
        // 8: A/T 7 (AAAATTTG) to 5. Tracts AAAA and TTT (7 bases, both >= 3); one A/T
        // stretch of 7 (>= 5), then AT.
        {"an A/T island and a tail",
         "AAAATTTGCGAT",
         {0.75, 1.0, 0.25, 0.875, 0.625, 1.0, 1.0 / 9.0, 4, 7.0 / 12.0, 7, 7.0 / 12.0,
          1000.0 / 12.0}},
        // Shorter than both sub-windows: each is the whole window; no A or T at all.
        {"no A or T, shorter than a sub-window", "GC", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // Sub-windows of 4: AACT ACTT CTTG (A/T 3, 3, 2; |A - T| 1, 1, 2). Runs shorter than
        // the minima count only as longest runs.
        {"runs below the minima",
         "AACTTG",
         {4.0 / 6.0, 0.75, 0.5, 4.0 / 6.0, 4.0 / 6.0, 0.5, 0, 2, 0, 2, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(islands(c.window, d), c.expected);
        EXPECT_EQ(islands(reverse_complement(c.window), d), c.expected);  // either strand
    }
    EXPECT_THROW(islands("", d), std::invalid_argument);
    EXPECT_THROW(islands("AATN", d), std::invalid_argument);
    EXPECT_NE(check_island_definition({0, 8, 3, 5}), "");
    EXPECT_NE(check_island_definition({4, 8, 0, 5}), "");
    EXPECT_NE(check_island_definition({4, 8, 3, 1001}), "");
}

// The AT island a call names is the longest run of A/T letters, the first of equal ones, as
// the `longest_at_run` feature measures it.
TEST(IslandFeatures, LongestAtStretchIsTheFeaturesLongestRun) {
    struct stretch_case {
        const char* sequence;
        std::size_t start, length;
    };
    const stretch_case cases[] = {
        {"", 0, 0},      {"GCGC", 0, 0},     {"ATTA", 0, 4},   {"GAATCTTG", 1, 3},
        {"ATGTA", 0, 2}, {"GCTTTAAN", 2, 5}, {"AANAAA", 3, 3}, {"CATATATG", 1, 6},
    };
    for (const auto& c : cases) {
        const at_stretch s = longest_at_stretch(c.sequence);
        EXPECT_EQ(s.start, c.start) << c.sequence;
        EXPECT_EQ(s.length, c.length) << c.sequence;
    }
    const island_feature_definition d{4, 8, 3, 5};
    std::mt19937 rng(5);
    for (int k = 0; k < 200; ++k) {
        std::string w(1 + rng() % 120, 'A');
        for (char& b : w) b = "AATTACGT"[rng() % 8];
        EXPECT_EQ(static_cast<double>(longest_at_stretch(w).length), islands(w, d)[9]) << w;
    }
}

}  // namespace
}  // namespace tandrel
