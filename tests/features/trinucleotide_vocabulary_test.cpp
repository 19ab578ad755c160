// Vocabulary order and lookup, and the property tables with their statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/multi_pseknc.hpp"
#include "features/property_tables.hpp"
#include "features/trinucleotide_vocabulary.hpp"
#include "reference_features.hpp"

namespace {

namespace ref = tandrel::reference;
using tandrel::testing::same_bits;

// Holds the library's vocabulary, index lists, property tables and statistics against the
// reference implementation, which rebuilds each of them from scratch. A few literal indices and
// known MV_D values stand beside that comparison, so an error common to both sides can still show.
// Vocabulary order underlies the rest: tables are compared entry by entry in that order, and the
// means depend on adding in it. Doubles are mostly compared by their bits, because a change in the
// order of operations may move only the last one.
struct index_case {
    const char* trinucleotide;
    int index;
};

TEST(TrinucleotideVocabulary, IndicesFollowTheGactOrder) {
    // With G, A, C, T as 0, 1, 2, 3, the index is 16 * first + 4 * second + third: TGA gives 48 +
    // 0 + 1 = 49 and TTA gives 48 + 12 + 1 = 61.
    const index_case cases[] = {{"GGG", 0},  {"GGA", 1},  {"GGC", 2},  {"GGT", 3},  {"GAG", 4},
                                {"AGG", 16}, {"TGA", 49}, {"TTA", 61}, {"TTC", 62}, {"TTT", 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trinucleotide);
        EXPECT_EQ(tandrel::vocabulary_index(c.trinucleotide), c.index);
        EXPECT_EQ(tandrel::vocabulary()[c.index], c.trinucleotide);
    }
    const auto built = ref::vocabulary();
    for (int k = 0; k < tandrel::vocabulary_size; ++k) {
        EXPECT_EQ(tandrel::vocabulary()[k], built[k]) << "entry " << k;
        EXPECT_EQ(tandrel::vocabulary_index(built[k]), k);
    }
}

TEST(TrinucleotideVocabulary, OtherStringsMatchNoEntry) {
    for (const char* s : {"ggg", "GGN", "GG", "GGGG", "", "gGG", "GG ", "NNN", "UUU"}) {
        SCOPED_TRACE(s);
        EXPECT_EQ(tandrel::vocabulary_index(s), -1);
    }
    // The explicit length keeps the NUL as a third character; from a plain literal the string
    // would end at "GG" and repeat a case above.
    EXPECT_EQ(tandrel::vocabulary_index(std::string("GG\0", 3)), -1);
}

// A position with an unknown letter counts nowhere and reads as index 0 ("GGG").
TEST(TrinucleotideVocabulary, IndexListLeavesUnknownPositionsAtZero) {
    const std::string s = "ACGTNCGTAcG";
    // Both outputs start with junk (99 here, 7 in the counts), so the call has to overwrite every
    // index and reset the counts rather than add to them.
    std::vector<std::uint8_t> index(s.size() - 2, 99);
    tandrel::trinucleotide_counts counts{};
    counts.fill(7);
    tandrel::index_trinucleotides(s, index.data(), counts);
    const auto vocab = ref::vocabulary();
    tandrel::trinucleotide_counts expected_counts{};
    // The N spoils positions 2 to 4 and the lower-case c positions 7 and 8, which leaves ACG, CGT,
    // CGT and GTA: four counted positions, with CGT counted twice.
    for (std::size_t p = 0; p + 2 < s.size(); ++p) {
        const int k = ref::vocabulary_index(vocab, s.substr(p, 3));
        EXPECT_EQ(index[p], k < 0 ? 0 : k) << "position " << p;
        if (k >= 0) ++expected_counts[k];
    }
    EXPECT_EQ(counts, expected_counts);
}

TEST(PropertyTables, EveryEntryMatchesTheIndependentlyTypedTables) {
    EXPECT_TRUE(same_bits(tandrel::mv_d_table(), ref::mv_d_table())) << "MV_D";
    EXPECT_TRUE(same_bits(tandrel::nucl_table(), ref::nucl_table())) << "Nucl";
    const auto& tables = tandrel::multi_property_tables();
    // Tables are numbered from 1 in the reference but stored from 0 in the library, hence k - 1.
    for (int k = 1; k <= tandrel::multi_property_table_count; ++k) {
        EXPECT_TRUE(same_bits(tables[k - 1], ref::multi_property_table(k))) << "T" << k;
    }
}

// Both tables give a trinucleotide and its reverse complement the same value: a check on
// the data that catches a mistyped entry in either table source.
TEST(PropertyTables, ReverseComplementsShareTheirValue) {
    const auto complement = [](char c) {
        // The last branch turns whatever is left into G, which is right only because vocabulary
        // entries hold no letters but G, A, C and T.
        return c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'G' ? 'C' : 'G';
    };
    const auto& vocab = tandrel::vocabulary();
    for (int k = 0; k < tandrel::vocabulary_size; ++k) {
        const std::string tri(vocab[k]);
        const std::string rc{complement(tri[2]), complement(tri[1]), complement(tri[0])};
        const int r = tandrel::vocabulary_index(rc);
        SCOPED_TRACE(tri + " / " + rc);
        EXPECT_EQ(tandrel::mv_d_table()[k], tandrel::mv_d_table()[r]);
        EXPECT_EQ(tandrel::nucl_table()[k], tandrel::nucl_table()[r]);
    }
}

TEST(PropertyTables, StatisticsMatchTheRunningSumsOfEveryTable) {
    // The expected side comes from the reference table and reference statistics alone, so a
    // library table that is wrong cannot confirm its own figures.
    const auto check = [](const tandrel::property_table& table, const std::vector<double>& typed,
                          const std::string& name) {
        SCOPED_TRACE(name);
        const auto st = tandrel::compute_statistics(table);
        const auto expected = ref::table_statistics(typed);
        EXPECT_TRUE(same_bits(st.mean, expected.mean));
        EXPECT_TRUE(same_bits(st.deviation, expected.deviation));
        for (int k = 0; k < tandrel::vocabulary_size; ++k) {
            // Subtract, then divide, in that order: multiplying by a reciprocal could round
            // differently and fail the bit comparison.
            const double z = (typed[k] - expected.mean) / expected.deviation;
            // The assertion leaves only this lambda, so one bad entry ends the check of its table
            // while the remaining tables are still tested.
            ASSERT_TRUE(same_bits(st.standardised[k], z)) << "entry " << k;
        }
    };
    check(tandrel::mv_d_table(), ref::mv_d_table(), "MV_D");
    check(tandrel::nucl_table(), ref::nucl_table(), "Nucl");
    const auto& stats = tandrel::multi_property_statistics();
    for (int k = 1; k <= tandrel::multi_property_table_count; ++k) {
        check(tandrel::multi_property_tables()[k - 1], ref::multi_property_table(k),
              std::string("T").append(std::to_string(k)));
        // The check above exercises a fresh computation, so the stored statistics need their own
        // comparison.
        const auto fresh = tandrel::compute_statistics(tandrel::multi_property_tables()[k - 1]);
        EXPECT_TRUE(same_bits(stats[k - 1].mean, fresh.mean)) << "cached T" << k;
        EXPECT_TRUE(same_bits(stats[k - 1].deviation, fresh.deviation)) << "cached T" << k;
    }
}

TEST(PropertyTables, MvDStatisticsHaveTheirKnownExactValues) {
    const auto st = tandrel::compute_statistics(tandrel::mv_d_table());
    EXPECT_NE(st.mean, 621.9);  // the running sum carries rounding
    EXPECT_EQ(st.deviation, 0.5);
    const int gc_middle = tandrel::vocabulary_index("GGG");
    const int at_middle = tandrel::vocabulary_index("GAG");
    // The rounding in the mean shifts both scores the same way: neither is exactly 1 or -1, yet
    // their difference stays exactly 2.
    EXPECT_NE(st.standardised[gc_middle], 1.0);
    EXPECT_NE(st.standardised[at_middle], -1.0);
    EXPECT_EQ(st.standardised[gc_middle] - st.standardised[at_middle], 2.0);
}

// For Nucl the order of the 64 additions decides the last bit: a correctly rounded sum
// gives another mean, so this pins the running sum rather than any exact method.
TEST(PropertyTables, NuclMeanIsTheRunningSumNotTheExactSum) {
    const auto& nucl = tandrel::nucl_table();
    long double exact = 0.0L;  // 64 values below 16 with 53-bit mantissas: exact in 64 bits
    // This relies on a long double wider than double; at equal width the loop would repeat the
    // running sum and the final inequality would fail.
    for (double v : nucl) exact += v;
    // The cast is the single rounding step, since multiplying by 0.015625, which is 1/64, only
    // changes the exponent here.
    const double exact_mean = static_cast<double>(exact) * 0.015625;
    const auto st = tandrel::compute_statistics(nucl);
    EXPECT_EQ(st.mean, ref::table_statistics(ref::nucl_table()).mean);
    EXPECT_NE(st.mean, exact_mean);
}

}  // namespace
