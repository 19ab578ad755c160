// The two-table PseKNC block: the cases that pin its denominators, truncation and domain.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/feature_vector.hpp"
#include "features/pseknc.hpp"
#include "features/trinucleotide_vocabulary.hpp"
#include "random_sequences.hpp"
#include "reference_features.hpp"

namespace {

namespace ref = tandrel::reference;
using tandrel::testing::same_bits;

std::string sample_sequence(std::size_t length, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    return ref::random_sequence(rng, length, ref::sequence_kind::uniform);
}

double t(double x) {
    return static_cast<double>(static_cast<std::int32_t>(x * 1000.0)) / 1000.0;
}

// theta_1..theta_lambda as the reference computes them (an unknown trinucleotide reads as
// index 0, "GGG"), for building expected blocks by hand.
std::vector<double> thetas(const std::string& s, int lambda) {
    return ref::correlation_factors(s, lambda);
}

std::vector<double> frequencies(const std::string& s) {
    std::vector<double> f(64, 0.0);
    const double n = static_cast<double>(s.size() - 2);
    for (std::size_t p = 0; p + 2 < s.size(); ++p) {
        const int k = tandrel::vocabulary_index(s.substr(p, 3));
        if (k >= 0) f[k] += 1.0;
    }
    for (double& x : f) x = x / n;
    return f;
}

TEST(Pseknc, LambdaZeroIsTheTruncatedFrequencies) {
    const std::string s = sample_sequence(300, 1);
    const auto block = tandrel::pseknc(s, 0);
    ASSERT_EQ(block.size(), 64u);
    const auto f = frequencies(s);
    for (int k = 0; k < 64; ++k) EXPECT_TRUE(same_bits(block[k], t(f[k]))) << "entry " << k;
}

TEST(Pseknc, LambdaOneKeepsTheCompositionAndAddsOneCorrelationValue) {
    const std::string s = sample_sequence(300, 2);
    const auto zero = tandrel::pseknc(s, 0);
    const auto one = tandrel::pseknc(s, 1);
    ASSERT_EQ(one.size(), 65u);
    EXPECT_TRUE(same_bits(std::span(one).first(64), zero));
    const double theta1 = thetas(s, 1)[0];
    EXPECT_GT(theta1, 0.0);
    EXPECT_TRUE(same_bits(one[64], t(0.05 * theta1 / (0.05 * theta1 + 1.0))));
}

// Composition values are divided by 1 + 0.05 (theta_1 + ... + theta_9), correlation values
// by 1 + 0.05 (theta_1 + ... + theta_10).
TEST(Pseknc, LambdaTenUsesNineFactorsForCompositionAndTenForCorrelation) {
    const std::string s = sample_sequence(400, 3);
    const auto block = tandrel::pseknc(s, 10);
    ASSERT_EQ(block.size(), 74u);
    const auto theta = thetas(s, 10);
    double nine = 0.0;
    for (int j = 0; j < 9; ++j) nine = nine + theta[j];
    const double ten = nine + theta[9];
    const auto f = frequencies(s);
    int differs = 0;
    for (int k = 0; k < 64; ++k) {
        EXPECT_TRUE(same_bits(block[k], t(f[k] / (nine * 0.05 + 1.0)))) << "entry " << k;
        if (t(f[k] / (ten * 0.05 + 1.0)) != block[k]) ++differs;
    }
    EXPECT_GT(differs, 0) << "the sample does not tell the two denominators apart";
    for (int j = 1; j <= 10; ++j) {
        EXPECT_TRUE(same_bits(block[63 + j], t(theta[j - 1] * 0.05 / (ten * 0.05 + 1.0))))
            << "tier " << j;
    }
}

TEST(Pseknc, OneRepeatedLetterGivesAllItsWeightToOneTrinucleotide) {
    const struct {
        char letter;
        const char* trinucleotide;
    } cases[] = {{'A', "AAA"}, {'C', "CCC"}, {'G', "GGG"}, {'T', "TTT"}};
    for (const auto& c : cases) {
        const std::string s(55, c.letter);
        const int hit = tandrel::vocabulary_index(c.trinucleotide);
        for (int lambda = 0; lambda <= 52; ++lambda) {
            SCOPED_TRACE(std::string(c.trinucleotide) + " lambda " + std::to_string(lambda));
            const auto block = tandrel::pseknc(s, lambda);
            ASSERT_EQ(block.size(), 64u + lambda);
            for (int k = 0; k < 64 + lambda; ++k) {
                ASSERT_EQ(block[k], k == hit ? 1.0 : 0.0) << "entry " << k;
            }
        }
    }
    EXPECT_EQ(tandrel::vocabulary_index("AAA"), 21);
}

// A position holding another byte counts in N but in no counter, and correlates as "GGG".
TEST(Pseknc, OtherBytesCountInNButNowhereElse) {
    std::string s = sample_sequence(120, 4);
    s[10] = 'N';
    s[50] = 'a';
    s[90] = '\x01';
    const auto block = tandrel::pseknc(s, 0);
    const double n = static_cast<double>(s.size() - 2);
    double sum = 0.0;
    for (int k = 0; k < 64; ++k) sum += block[k];
    EXPECT_LT(sum, 1.0);
    std::array<int, 64> counts{};
    for (std::size_t p = 0; p + 2 < s.size(); ++p) {
        const int k = tandrel::vocabulary_index(s.substr(p, 3));
        if (k >= 0) ++counts[k];
    }
    for (int k = 0; k < 64; ++k) EXPECT_TRUE(same_bits(block[k], t(counts[k] / n)));

    // In the correlations those positions take the values of "GGG" (index 0).
    const int lambda = 20;
    const auto block20 = tandrel::pseknc(s, lambda);
    const auto theta = thetas(s, lambda);
    double all = 0.0;
    for (double x : theta) all = all + x;
    for (int j = 1; j <= lambda; ++j) {
        EXPECT_TRUE(same_bits(block20[63 + j], t(theta[j - 1] * 0.05 / (all * 0.05 + 1.0))))
            << "tier " << j;
    }
}

TEST(Pseknc, EveryValueIsAWholeThousandthAndCompositionSumsToAtMostOne) {
    std::mt19937_64 rng(5);
    for (int i = 0; i < 40; ++i) {
        const auto kind = static_cast<ref::sequence_kind>(i % 8);
        const std::string s = ref::random_sequence(rng, ref::random_length(rng, 55, 2000), kind);
        const auto v = tandrel::feature_vector(s);
        std::size_t start = 0;
        for (int lambda : tandrel::feature_lambdas) {
            double sum = 0.0;
            for (int k = 0; k < 64 + lambda; ++k) {
                const double x = v[start + k];
                const double whole = std::round(x * 1000.0);
                ASSERT_TRUE(whole >= 0.0 && whole <= 1000.0 && x == whole / 1000.0)
                    << "position " << start + k << " holds " << x;
                if (k < 64) sum += x;
            }
            EXPECT_LE(sum, 1.0 + 1e-12) << "lambda " << lambda;
            start += 64 + lambda;
        }
    }
}

TEST(Pseknc, RejectsLambdaOutsideTheSequence) {
    const std::string s = sample_sequence(20, 6);
    EXPECT_THROW(tandrel::pseknc(s, -1), std::invalid_argument);
    EXPECT_THROW(tandrel::pseknc(s, 18), std::invalid_argument);  // L = lambda + 2: no pair
    EXPECT_THROW(tandrel::pseknc("AC", 0), std::invalid_argument);
    EXPECT_EQ(tandrel::pseknc(s, 17).size(), 81u);  // one pair at the top tier
    EXPECT_EQ(tandrel::pseknc("ACG", 0).size(), 64u);
}

TEST(FeatureVector, LengthLimitAndLayoutOfTheBlocks) {
    EXPECT_THROW(tandrel::feature_vector(sample_sequence(52, 7)), std::invalid_argument);
    const std::string s = sample_sequence(500, 8);
    const auto v = tandrel::feature_vector(s);
    ASSERT_EQ(v.size(), 550u);
    std::vector<double> expected;
    for (int lambda = 0; lambda <= 50; lambda += 10) {
        const auto block = tandrel::pseknc(s, lambda);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    ASSERT_EQ(expected.size(), 534u);
    const auto markov = ref::kmm(s);
    expected.insert(expected.end(), markov.begin() + 1, markov.begin() + 17);
    EXPECT_TRUE(same_bits(v, expected));
}

// The shared constants are built on first use; many threads at once must see the same bits.
TEST(FeatureVector, ConcurrentCallsGiveIdenticalResults) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 8; ++i) inputs.push_back(sample_sequence(300 + 50 * i, 100 + i));
    std::vector<std::vector<double>> serial;
    for (const auto& s : inputs)
        serial.push_back(ref::feature_vector(s, ref::theta_mode::memoised));
    std::vector<std::vector<std::vector<double>>> got(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (const auto& s : inputs) got[t].push_back(tandrel::feature_vector(s));
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) {
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            EXPECT_TRUE(same_bits(got[t][i], serial[i])) << "thread " << t << " sequence " << i;
        }
    }
}

// One workspace and one output kept from record to record, as the feature command keeps them:
// a record shorter than the one before must not see the longer one's trinucleotide indices,
// nor any value of the output the record before left there.
TEST(FeatureVector, AReusedWorkspaceGivesEachRecordItsOwnVector) {
    const std::vector<std::string> inputs = {sample_sequence(2000, 1), sample_sequence(53, 2),
                                             sample_sequence(700, 3), sample_sequence(60, 4),
                                             sample_sequence(3000, 5)};
    tandrel::feature_workspace work;
    std::array<double, tandrel::feature_count> out;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        tandrel::feature_vector_into(inputs[i], work, out);
        const std::vector<double> got(out.begin(), out.end());
        EXPECT_TRUE(same_bits(got, ref::feature_vector(inputs[i], ref::theta_mode::memoised)))
            << "record " << i << " of " << inputs[i].size() << " letters";
        // The counts kept for writing are those of the values themselves.
        for (int j = 0; j < tandrel::pseknc_value_count; ++j) {
            ASSERT_LE(work.thousandths[j], 1000) << "record " << i << ", value " << j;
            EXPECT_TRUE(same_bits(work.thousandths[j] / 1000.0, out[j]))
                << "record " << i << ", value " << j;
        }
    }
    EXPECT_THROW(tandrel::feature_vector_into(std::string(52, 'A'), work, out),
                 std::invalid_argument);
}

}  // namespace

namespace {

// A record longer than 2^32 bases: its counts and its position count N do not fit in 32
// bits. 2^32 GGG among 2^32 + 1 positions is a frequency just under 1, whereas counts cut to
// 32 bits would read as 0 GGG and 1 GGA among 1 position.
TEST(TierMeans, EveryPathAddsInAscendingPositionOrder) {
    // The vector path (eight tiers to a register) and the scalar one must give the bits of
    // the plain definition: each tier's sum from 0.0 over ascending positions. A table of
    // values of very different sizes makes any other order of the additions show; the
    // depths and lengths cross the vector path's limits (8 tiers a register, 64 in all,
    // second positions read 8 at a time up to the end).
    std::mt19937_64 rng(11);
    std::vector<double> table(64 * 64);
    for (double& x : table) {
        x = std::ldexp(std::uniform_real_distribution<double>(1.0, 2.0)(rng),
                       static_cast<int>(rng() % 60) - 30);
    }
    const double* real = tandrel::pseknc_tables().pair_correlation.data();
    for (const int tiers : {1, 7, 8, 9, 16, 50, 56, 57, 63, 64, 65, 80}) {
        for (const int extra : {1, 2, 7, 8, 9, 63, 64, 65, 200, 950}) {
            const std::size_t n = static_cast<std::size_t>(tiers + extra);
            std::vector<std::uint8_t> idx(n);
            for (auto& k : idx) k = static_cast<std::uint8_t>(rng() % 64);
            for (const double* pair : std::array<const double*, 2>{table.data(), real}) {
                std::vector<double> expected(static_cast<std::size_t>(tiers));
                for (int j = 1; j <= tiers; ++j) {
                    double sum = 0.0;
                    for (std::size_t p = 0; p + static_cast<std::size_t>(j) < n; ++p) {
                        sum += pair[idx[p] * 64 + idx[p + static_cast<std::size_t>(j)]];
                    }
                    expected[static_cast<std::size_t>(j - 1)] =
                        sum / static_cast<double>(n - static_cast<std::size_t>(j));
                }
                SCOPED_TRACE("tiers " + std::to_string(tiers) + ", positions " + std::to_string(n) +
                             (pair == real ? ", the pair table" : ""));
                std::vector<double> fast(expected.size()), scalar(expected.size());
                tandrel::tier_means(idx, pair, fast);
                tandrel::tier_means_scalar(idx, pair, scalar);
                EXPECT_TRUE(same_bits(fast, expected));
                EXPECT_TRUE(same_bits(scalar, expected));
            }
        }
    }
}

TEST(Pseknc, CountsAndPositionsBeyond32Bits) {
    tandrel::trinucleotide_counts counts{};
    counts[0] = std::int64_t{1} << 32;
    counts[1] = 1;
    const std::int64_t positions = (std::int64_t{1} << 32) + 1;
    std::vector<double> block;
    tandrel::assemble_pseknc_block(counts, positions, {}, 0, block);
    ASSERT_EQ(block.size(), 64u);
    EXPECT_EQ(block[0], 0.999);
    EXPECT_EQ(block[1], 0.0);
}

}  // namespace
