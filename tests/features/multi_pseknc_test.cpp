// The multi-property extractor: worked examples, selection and type rules, limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/multi_pseknc.hpp"
#include "features/pseknc.hpp"
#include "features/trinucleotide_vocabulary.hpp"
#include "random_sequences.hpp"
#include "reference_features.hpp"

namespace {

namespace ref = tandrel::reference;
using tandrel::table_selection;
using tandrel::testing::same_bits;

// Turns table numbers, counted from 1 as in T3 or T9, into a selection indexed from 0: tables({3,
// 9}) sets s[2] and s[8] and leaves the rest 0. Numbers must lie in 1..12, as nothing checks them
// here.
table_selection tables(std::initializer_list<int> numbers) {
    table_selection s{};
    for (int k : numbers) s[k - 1] = 1;
    return s;
}

const table_selection all_tables = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
const table_selection no_table = {};

// The generator is seeded anew on each call, so a test's sequence doesn't depend on which tests
// ran before it.
std::string random_dna(std::size_t length, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    return ref::random_sequence(rng, length, ref::sequence_kind::uniform);
}

// Expected block: `composition` at the four named entries and 0 at the other 60, then
// `correlation`.
struct worked_example {
    // Also becomes the suffix of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    const char* sequence;
    int lambda;
    int type;
    // Weight of the correlation factors in the shared denominator D = 1 + w S, where S is their
    // sum. With lambda 0 there are no factors, so w has no effect.
    double w;
    table_selection select;
    std::vector<std::pair<const char*, double>> composition;
    // Goes in from entry 64 on. For type 2 the order is by tier first, then by table: T3_T9_type2
    // lists tier 1 of T3 and T9, then tier 2 of T3 and T9. Entries after the last one given are
    // expected to be 0.
    std::vector<double> correlation;
    // Length of the whole block, 64 plus lambda for each selected table: 64 + 2 * 2 = 68 for T3
    // and T9 at lambda 2. It must leave room for every correlation entry, because the test writes
    // them by index.
    std::size_t size;
};

// GoogleTest picks this overload up by its name and prints the case's name in place of its raw
// bytes.
void PrintTo(const worked_example& c, std::ostream* os) {
    *os << c.name;
}

class MultiPsekncExample : public ::testing::TestWithParam<worked_example> {};

TEST_P(MultiPsekncExample, BlockHasTheWorkedValues) {
    const auto& c = GetParam();
    // Starting from zeros means the whole block is compared, so a value that lands in a wrong
    // entry fails as surely as a wrong value.
    std::vector<double> expected(c.size, 0.0);
    for (const auto& [tri, value] : c.composition) expected[tandrel::vocabulary_index(tri)] = value;
    for (std::size_t r = 0; r < c.correlation.size(); ++r) expected[64 + r] = c.correlation[r];
    const auto got = tandrel::tztq(c.sequence, c.lambda, c.type, c.w, c.select);
    EXPECT_TRUE(same_bits(got, expected));
    // The reference is held to the same worked values, so the tests that only compare against it
    // rest on checked ground.
    const auto literal = ref::tztq(c.sequence, c.lambda, c.type, c.w, c.select);
    ASSERT_TRUE(literal.has_value());
    EXPECT_TRUE(same_bits(*literal, expected)) << "reference";
}

// Each of the four occurs at 2 of the 8 positions of ACGTACGTAC, and 2 / 8 = 0.25.
const std::vector<std::pair<const char*, double>> quarter_each = {
    {"ACG", 0.25}, {"CGT", 0.25}, {"GTA", 0.25}, {"TAC", 0.25}};

// Values are cut to thousandths after division by D. In T3_T9_type2 the weighted factors are about
// -0.0333 and -0.1, so D is about 0.8667; 0.25 / D = 0.2885 is written as 0.288, and the factors
// become -0.038 and -0.115.
INSTANTIATE_TEST_SUITE_P(
    Examples, MultiPsekncExample,
    ::testing::Values(
        // ACGTACGTAC: N = 8, positions ACG CGT GTA TAC ACG CGT GTA TAC.
        worked_example{
            "lambda0_type1_all", "ACGTACGTAC", 0, 1, 0.1, all_tables, quarter_each, {}, 64},
        worked_example{
            "lambda0_type2_T3", "ACGTACGTAC", 0, 2, 0.7, tables({3}), quarter_each, {}, 64},
        worked_example{
            "lambda0_type0_none", "ACGTACGTAC", 0, 0, -5.0, no_table, quarter_each, {}, 64},
        worked_example{"T3_type1",
                       "ACGTACGTAC",
                       2,
                       1,
                       0.1,
                       tables({3}),
                       {{"ACG", 0.21}, {"CGT", 0.21}, {"GTA", 0.21}, {"TAC", 0.21}},
                       {0.048, 0.112},
                       66},
        // Type 2 averages one pair fewer: tier 1 over 6 products, tier 2 over 5; truncation
        // toward zero takes -34.5 thousandths to -0.034.
        worked_example{"T3_type2",
                       "ACGTACGTAC",
                       2,
                       2,
                       0.1,
                       tables({3}),
                       {{"ACG", 0.258}, {"CGT", 0.258}, {"GTA", 0.258}, {"TAC", 0.258}},
                       {0.0, -0.034},
                       66},
        worked_example{"T3_T9_type2",
                       "ACGTACGTAC",
                       2,
                       2,
                       0.1,
                       tables({3, 9}),
                       {{"ACG", 0.288}, {"CGT", 0.288}, {"GTA", 0.288}, {"TAC", 0.288}},
                       {0.0, 0.0, -0.038, -0.115},
                       68},
        // Type 1 fills lambda entries and leaves the other (s - 1) lambda zero.
        worked_example{"G10_type1_all",
                       "GGGGGGGGGG",
                       3,
                       1,
                       0.1,
                       all_tables,
                       {{"GGG", 1.0}},
                       {0.0, 0.0, 0.0},
                       100},
        // The three positions holding N count nowhere but N stays 8.
        worked_example{"with_N",
                       "ACGTNCGTAC",
                       0,
                       1,
                       0.1,
                       all_tables,
                       {{"ACG", 0.125}, {"CGT", 0.25}, {"GTA", 0.125}, {"TAC", 0.125}},
                       {},
                       64}),
    [](const auto& p) { return std::string(p.param.name); });

// Entries other than 1 select nothing, and every type other than 1 is type 2.
TEST(MultiPseknc, OnlyOneSelectsAndOnlyOneMeansTypeOne) {
    const std::string s = random_dna(200, 1);
    // Holds 1 at tables 1, 5, 8 and 11 only, which gives the four tables in the size 64 + 4 * 6
    // below. The 2, 7 and -1 entries would each add a table if any nonzero value selected.
    table_selection odd = {1, 2, 0, -1, 1, 7, 0, 1, -1, 2, 1, 0};
    table_selection plain{};
    for (int k = 0; k < 12; ++k) plain[k] = odd[k] == 1 ? 1 : 0;
    for (int type : {1, 2}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const auto block = tandrel::tztq(s, 6, type, 0.3, plain);
        EXPECT_EQ(block.size(), 64u + 4 * 6);
        EXPECT_TRUE(same_bits(tandrel::tztq(s, 6, type, 0.3, odd), block));
    }
    const auto type2 = tandrel::tztq(s, 6, 2, 0.3, plain);
    for (int type : {0, 5, -1, 3, 100}) {
        EXPECT_TRUE(same_bits(tandrel::tztq(s, 6, type, 0.3, plain), type2)) << "type " << type;
    }
    // Without this, an extractor that ignored the type altogether would pass the comparisons
    // above.
    EXPECT_FALSE(same_bits(tandrel::tztq(s, 6, 1, 0.3, plain), type2));
}

// At type 1, lambda = L - 3 and at type 2, lambda = L - 4, the top tier has one pair left.
TEST(MultiPseknc, TopTierAtTheLimitAveragesOnePair) {
    // With N = L - 2 positions, tier r averages N - r pairs at type 1 and N - r - 1 at type 2. For
    // L = 10 that leaves 8 - 7 = 1 pair at lambda 7 and 8 - 6 - 1 = 1 at lambda 6.
    for (std::size_t length : {10u, 31u, 64u}) {
        const std::string s = random_dna(length, length);
        const int l = static_cast<int>(length);
        const auto select = tables({1, 3, 9, 12});
        for (const auto& [type, lambda] : {std::pair{1, l - 3}, std::pair{2, l - 4}}) {
            SCOPED_TRACE("length " + std::to_string(length) + " type " + std::to_string(type));
            const auto block = tandrel::tztq(s, lambda, type, 0.02, select);
            const auto expected = ref::tztq(s, lambda, type, 0.02, select);
            ASSERT_TRUE(expected.has_value());
            EXPECT_TRUE(same_bits(block, *expected));
            // One tier more would have no pair to average, so it must be refused.
            EXPECT_THROW(tandrel::tztq(s, lambda + 1, type, 0.02, select),
                         tandrel::pseknc_domain_error);
        }
    }
}

// Type 1 with T9 (MV_D) and T11 (Nucl) at w = 0.05 is the two-table extractor's correlation;
// its composition shares the correlation denominator, so it agrees only for lambda 0.
TEST(MultiPseknc, TypeOneWithT9AndT11ReproducesThePsekncCorrelation) {
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const std::string s = random_dna(100 + 300 * seed, seed);
        for (int lambda : {0, 1, 10, 50}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + " lambda " + std::to_string(lambda));
            const auto multi = tandrel::tztq(s, lambda, 1, 0.05, tables({9, 11}));
            const auto two = tandrel::pseknc(s, lambda);
            // Two selected tables reserve 2 * lambda correlation entries, while the two-table
            // extractor has only lambda.
            ASSERT_EQ(multi.size(), two.size() + lambda);
            EXPECT_TRUE(same_bits(std::span(multi).subspan(64, lambda),
                                  std::span(two).subspan(64, lambda)));
            // Type 1 merges its tables into one factor per tier, so the second half of the
            // reserved entries stays 0.
            for (int r = 64 + lambda; r < 64 + 2 * lambda; ++r) EXPECT_EQ(multi[r], 0.0);
            if (lambda == 0) {
                EXPECT_TRUE(same_bits(multi, two));
            }
        }
    }
}

// A difference between the two calls would mean that a result depends on state left by an earlier
// call.
TEST(MultiPseknc, RepeatedCallsAreBitIdentical) {
    const std::string s = random_dna(500, 9);
    for (int type : {1, 2}) {
        EXPECT_TRUE(same_bits(tandrel::tztq(s, 12, type, 0.4, all_tables),
                              tandrel::tztq(s, 12, type, 0.4, all_tables)));
    }
}

// Outside the defined range the call is refused with a message stating the limit.
TEST(MultiPseknc, RejectsArgumentsOutsideTheDefinedRange) {
    const std::string s = random_dna(60, 10);
    const auto t3 = tables({3});
    // A type 2 selection whose factors add up to a nonzero S, for aiming D = 1 + w S.
    const auto t3_t9 = tables({3, 9});
    // S depends on the sequence, lambda, type and selection. The cases below that divide by it
    // must therefore keep s, lambda 10, type 2 and t3_t9, or their w no longer gives the intended
    // D.
    const double sum = ref::tztq_factor_sum(s, 10, 2, t3_t9);
    ASSERT_NE(sum, 0.0);
    // The sequence has 60 letters, so the largest lambda is 57 at type 1 and 56 at type 2. For the
    // denominator, w = -2 / S gives D = -1, and w = (1e-9 - 1) / S gives D near 1e-9. A
    // trinucleotide seen once in 58 positions then comes to about 1.7e10 thousandths, far beyond a
    // 32-bit integer.
    const struct {
        const char* name;
        std::string sequence;
        int lambda;
        int type;
        double w;
        table_selection select;
        const char* message_part;
    } cases[] = {
        {"L below 3", "AC", 0, 1, 0.1, t3, "3"},
        {"negative lambda", s, -1, 1, 0.1, t3, "lambda"},
        {"type 1 beyond L - 3", s, 58, 1, 0.1, t3, "lambda"},
        {"type 2 beyond L - 4", s, 57, 2, 0.1, t3, "lambda"},
        {"type 1 without a table", s, 1, 1, 0.1, no_table, "table"},
        {"D below zero", s, 10, 2, -2.0 / sum, t3_t9, "denominator"},
        {"D zero or nearly", s, 10, 2, -1.0 / sum, t3_t9, ""},
        {"values beyond 32 bits", s, 10, 2, (1e-9 - 1.0) / sum, t3_t9, "range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ref::tztq(c.sequence, c.lambda, c.type, c.w, c.select).has_value());
        // A plain throw check could not look at the message, which has to name the limit that was
        // broken.
        try {
            tandrel::tztq(c.sequence, c.lambda, c.type, c.w, c.select);
            ADD_FAILURE() << "no error";
        } catch (const tandrel::pseknc_domain_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // Just inside: the limits themselves, and type 2 without a table.
    EXPECT_EQ(tandrel::tztq(s, 57, 1, 0.1, t3).size(), 64u + 57);
    EXPECT_EQ(tandrel::tztq(s, 56, 2, 0.1, t3).size(), 64u + 56);
    // With no table, type 2 has no factors to sum, so D stays 1 even at this weight and the block
    // is the composition alone, whatever lambda asks for.
    EXPECT_EQ(tandrel::tztq(s, 5, 2, -1e9, no_table).size(), 64u);
    // The shortest sequence allowed, with a single position. Type 1 needs a table only once lambda
    // is above 0.
    EXPECT_EQ(tandrel::tztq("ACG", 0, 1, 0.1, no_table).size(), 64u);
}

}  // namespace
