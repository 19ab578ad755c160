// Markov dinucleotide values: transition counts over letter counts, NaN for a missing letter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/markov.hpp"
#include "reference_features.hpp"

namespace {

using tandrel::testing::same_bits;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct markov_case {
    const char* name;
    std::string sequence;
    // Slots 1..16: AA, AG, AC, AT, GA, GG, GC, GT, CA, CG, CC, CT, TA, TG, TC, TT.
    std::array<double, 16> values;
};

void PrintTo(const markov_case& c, std::ostream* os) {
    *os << c.name;
}

class MarkovCase : public ::testing::TestWithParam<markov_case> {};

TEST_P(MarkovCase, ValuesInPairOrder) {
    const auto& c = GetParam();
    const auto got = tandrel::kmm(c.sequence);
    EXPECT_EQ(got[0], 0.0);
    for (int slot = 17; slot < 20; ++slot) EXPECT_EQ(got[slot], 0.0) << "slot " << slot;
    for (int i = 0; i < 16; ++i) {
        const double want = c.values[i];
        if (std::isnan(want)) {
            EXPECT_TRUE(std::isnan(got[i + 1])) << "slot " << i + 1;
        } else {
            EXPECT_TRUE(same_bits(got[i + 1], want)) << "slot " << i + 1;
        }
    }
    EXPECT_TRUE(same_bits(got, tandrel::reference::kmm(c.sequence)));
}

// ACGTTA: A 2, G 1, C 1, T 2; windows AC, CG, GT, TT, TA. The A row sums to 0.5 because the
// sequence ends in A.
INSTANTIATE_TEST_SUITE_P(
    Examples, MarkovCase,
    ::testing::Values(
        markov_case{"ACGTTA", "ACGTTA", {0, 0, 0.5, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0.5, 0, 0, 0.5}},
        markov_case{
            "AAA",
            "AAA",
            {2.0 / 3.0, 0, 0, 0, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan}},
        markov_case{
            "no_C",
            "AGTAGGTTA",
            {0, 2.0 / 3, 0, 0, 0, 1.0 / 3, 0, 2.0 / 3, nan, nan, nan, nan, 2.0 / 3, 0, 0, 1.0 / 3}},
        // Lower case is neither a letter nor part of a pair: "AcGT" has no C, and the
        // windows Ac and cG count nowhere.
        markov_case{"lower_case", "AcGT", {0, 0, 0, 0, 0, 0, 0, 1, nan, nan, nan, nan, 0, 0, 0, 0}},
        markov_case{"other_bytes",
                    "ANAGNGTxT",
                    {0, 0.5, 0, 0, 0, 0, 0, 0.5, nan, nan, nan, nan, 0, 0, 0, 0}}),
    [](const auto& p) { return std::string(p.param.name); });

// A missing letter makes its row 0/0: NaN, passed on as it is; the other rows stay finite.
TEST(Markov, EachMissingLetterGivesExactlyItsRowNaN) {
    const std::string order = "AGCT";
    for (int missing = 0; missing < 4; ++missing) {
        std::string s;
        for (int i = 0; i < 60; ++i) {
            const char c = order[(i * 7 + i / 3) % 4];
            s += c == order[missing] ? order[(missing + 1) % 4] : c;
        }
        SCOPED_TRACE(s);
        const auto v = tandrel::kmm(s);
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                EXPECT_EQ(std::isnan(v[1 + 4 * x + y]), x == missing) << order[x] << order[y];
            }
        }
    }
}

}  // namespace
