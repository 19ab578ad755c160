// The fast library against the literal reference, bit for bit, on random sequences.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"
#include "features/markov.hpp"
#include "features/multi_pseknc.hpp"
#include "features/pseknc.hpp"
#include "features/trinucleotide_vocabulary.hpp"
#include "random_sequences.hpp"
#include "reference_features.hpp"

namespace {

namespace ref = tandrel::reference;
using ref::sequence_kind;
using ref::theta_mode;
using tandrel::testing::same_bits;
using tandrel::testing::same_text;

constexpr sequence_kind all_kinds[] = {
    sequence_kind::uniform,   sequence_kind::missing_a,   sequence_kind::missing_c,
    sequence_kind::missing_g, sequence_kind::missing_t,   sequence_kind::runs,
    sequence_kind::gc_rich,   sequence_kind::other_bytes,
};

std::mt19937_64 rng_for(sequence_kind kind, std::uint64_t salt) {
    return std::mt19937_64(0x7a6e64726c000000ull + 977 * static_cast<std::uint64_t>(kind) + salt);
}

std::string trace(std::size_t i, const std::string& s) {
    return "sequence " + std::to_string(i) + ", length " + std::to_string(s.size()) +
           ", starting " + s.substr(0, 40);
}

class KindTest : public ::testing::TestWithParam<sequence_kind> {};

std::string kind_test_name(const ::testing::TestParamInfo<sequence_kind>& info) {
    return ref::kind_name(info.param);
}

// Lengths at the edges: the shortest vectors, and N = L - 2 of 125, 250, 500 and 1000,
// where frequencies such as k / 1000 sit exactly on a thousandth.
constexpr std::size_t edge_lengths[] = {53, 54, 55, 56, 127, 252, 502, 1002, 5000};

using FeatureVectorEquivalence = KindTest;

TEST_P(FeatureVectorEquivalence, VectorMarkovAndFileMatchTheReference) {
    auto rng = rng_for(GetParam(), 1);
    constexpr std::size_t count = 300;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length =
            i < std::size(edge_lengths) ? edge_lengths[i] : ref::random_length(rng, 55, 5000);
        const std::string s = ref::random_sequence(rng, length, GetParam());
        SCOPED_TRACE(trace(i, s));

        const std::vector<double> fast = tandrel::feature_vector(s);
        const std::vector<double> slow = ref::feature_vector(s, theta_mode::memoised);
        ASSERT_TRUE(same_bits(fast, slow));

        // The factors before truncation, where a changed last bit would otherwise show only
        // on the rare value that sits on a thousandth.
        std::vector<std::uint8_t> index(s.size() - 2);
        tandrel::trinucleotide_counts counts{};
        tandrel::index_trinucleotides(s, index.data(), counts);
        std::array<double, 50> theta{};
        tandrel::correlation_factors(index, theta);
        ASSERT_TRUE(same_bits(theta, ref::correlation_factors(s, 50))) << "theta";

        const auto markov = tandrel::kmm(s);
        const auto markov_ref = ref::kmm(s);
        ASSERT_TRUE(same_bits(markov, markov_ref));

        ASSERT_TRUE(same_text(tandrel::feature_file_text(fast), ref::feature_file_text(slow)));
    }
}

INSTANTIATE_TEST_SUITE_P(RandomSequences, FeatureVectorEquivalence, ::testing::ValuesIn(all_kinds),
                         kind_test_name);

using PsekncEquivalence = KindTest;

// Any lambda up to the limit L - 3, including the limit itself (one pair at the top tier).
TEST_P(PsekncEquivalence, BlocksMatchTheReferenceForAnyLambda) {
    auto rng = rng_for(GetParam(), 2);
    for (std::size_t i = 0; i < 200; ++i) {
        const std::size_t length = ref::random_length(rng, 3, 600);
        const std::string s = ref::random_sequence(rng, length, GetParam());
        const int top = static_cast<int>(length) - 3;
        const int lambda =
            i % 4 == 0 ? top : static_cast<int>(ref::random_int(rng, 0, std::min(top, 120)));
        SCOPED_TRACE(trace(i, s) + ", lambda " + std::to_string(lambda));
        ASSERT_TRUE(
            same_bits(tandrel::pseknc(s, lambda), ref::pseknc(s, lambda, theta_mode::memoised)));
    }
}

INSTANTIATE_TEST_SUITE_P(RandomSequences, PsekncEquivalence, ::testing::ValuesIn(all_kinds),
                         kind_test_name);

// The literal reference is O(lambda^2 L) per block, so it runs on short sequences only; it
// also vouches for the memoised reference used in bulk above.
TEST(LiteralReference, PsekncBlocksMatchWithThetaEvaluatedAtEveryUse) {
    std::mt19937_64 rng(20240601);
    for (std::size_t i = 0; i < 48; ++i) {
        const auto kind = all_kinds[i % std::size(all_kinds)];
        const std::size_t length = ref::random_length(rng, 3, 160);
        const std::string s = ref::random_sequence(rng, length, kind);
        const int top = static_cast<int>(length) - 3;
        const int lambda =
            i % 3 == 0 ? top : static_cast<int>(ref::random_int(rng, 0, std::min(top, 60)));
        SCOPED_TRACE(trace(i, s) + ", lambda " + std::to_string(lambda));
        const auto literal = ref::pseknc(s, lambda, theta_mode::literal);
        ASSERT_TRUE(same_bits(ref::pseknc(s, lambda, theta_mode::memoised), literal));
        ASSERT_TRUE(same_bits(tandrel::pseknc(s, lambda), literal));
    }
}

TEST(LiteralReference, FeatureVectorsMatch) {
    std::mt19937_64 rng(20240602);
    for (std::size_t i = 0; i < 16; ++i) {
        const auto kind = all_kinds[i % std::size(all_kinds)];
        const std::size_t length = i < 2 ? 53 + i : ref::random_length(rng, 55, 140);
        const std::string s = ref::random_sequence(rng, length, kind);
        SCOPED_TRACE(trace(i, s));
        ASSERT_TRUE(
            same_bits(tandrel::feature_vector(s), ref::feature_vector(s, theta_mode::literal)));
    }
}

// Random tztq calls, inside and outside the defined range: where the reference has a block
// the library returns the same bits, and where it has none the library refuses the call.
TEST(MultiPsekncEquivalence, RandomCallsMatchTheReferenceOrAreRejected) {
    std::mt19937_64 rng(20240603);
    constexpr int types[] = {1, 1, 2, 2, 0, 5, -1};
    constexpr int entries[] = {1, 1, 1, 1, 0, 0, 0, 0, 2, -1};
    int defined = 0;
    int rejected = 0;
    for (std::size_t i = 0; i < 1500; ++i) {
        const auto kind = all_kinds[i % std::size(all_kinds)];
        const std::size_t length = ref::random_length(rng, 1, 400);
        const std::string s = ref::random_sequence(rng, length, kind);
        const int type = types[ref::random_int(rng, 0, std::size(types) - 1)];
        std::array<int, 12> select{};
        for (int& e : select) e = entries[ref::random_int(rng, 0, std::size(entries) - 1)];
        const int limit = static_cast<int>(length) - (type == 1 ? 3 : 4);
        const int lambda =
            static_cast<int>(ref::random_int(rng, -1, std::max(0, std::min(limit, 25)) + 1));

        const double weights[] = {0.05, 0.1, 1.0, 0.0, -0.05, 1e3, -1e3};
        double w = ref::random_int(rng, 0, 2) == 0
                       ? static_cast<double>(ref::random_int(rng, -3000, 3000)) / 1000.0
                       : weights[ref::random_int(rng, 0, std::size(weights) - 1)];
        const auto block = ref::tztq(s, lambda, type, w, select);
        // Now and then aim the denominator D = 1 + w S just above 0 (where the values grow
        // large and the last bits of S show in them) or below it.
        if (block && i % 3 == 0) {
            constexpr double targets[] = {1e-6, 1e-5, 1e-6, 1e-4, 1e-6, 1e-9, 1e-5, -1.0};
            const double sum = ref::tztq_factor_sum(s, lambda, type, select);
            if (sum != 0.0) w = (targets[(i / 3) % std::size(targets)] - 1.0) / sum;
        }
        const auto expected = ref::tztq(s, lambda, type, w, select);

        std::string args = "lambda " + std::to_string(lambda) + ", type " + std::to_string(type) +
                           ", w " + tandrel::testing::describe_double(w) + ", select";
        for (int e : select) {
            args += ' ';
            args += std::to_string(e);
        }
        SCOPED_TRACE(trace(i, s) + ", " + args);
        if (expected) {
            ++defined;
            ASSERT_TRUE(same_bits(tandrel::tztq(s, lambda, type, w, select), *expected));
        } else {
            ++rejected;
            ASSERT_THROW(tandrel::tztq(s, lambda, type, w, select), tandrel::pseknc_domain_error);
        }
    }
    // The generator must have reached both sides of the limits.
    EXPECT_GT(defined, 600);
    EXPECT_GT(rejected, 100);
}

}  // namespace
