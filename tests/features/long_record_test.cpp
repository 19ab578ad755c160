// A record of more than 2^32 bases through the whole feature vector (about 9 GB of memory
// and a minute of time, so built only with -DTANDREL_LONG_TESTS=ON and labelled "long").
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "features/feature_vector.hpp"

namespace {

TEST(LongRecord, MoreThan2To32BasesGiveTheVectorOfTheirPattern) {
    const std::size_t length = (std::size_t{1} << 32) + 7;
    std::string s(length, 'A');
    for (std::size_t i = 0; i < length; ++i) s[i] = "ACGT"[i & 3];
    const auto v = tandrel::feature_vector(s);
    ASSERT_EQ(v.size(), 550u);
    // ACGT repeated: A is always followed by C, C by G, G by T, T by A; only the record's
    // last letter, a G (position 2^32 + 6), has no follower.
    const std::int64_t g = (std::int64_t{1} << 30) + 2;  // positions 2, 6, ..., 2^32 + 6
    EXPECT_EQ(v[534 + 2], 1.0);                          // AC
    EXPECT_EQ(v[534 + 0], 0.0);                          // AA
    EXPECT_EQ(v[534 + 7], static_cast<double>(g - 1) / static_cast<double>(g));  // GT
    // Four trinucleotides share the positions: ACG, CGT, GTA and TAC.
    EXPECT_EQ(v[16 * 1 + 4 * 2 + 0], 0.25);  // ACG
    EXPECT_EQ(v[0], 0.0);                    // GGG
}

}  // namespace
