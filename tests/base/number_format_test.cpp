// Text forms of values: %.15G for the feature table, %.6g for the Markov lines.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <cstdint>
#include <vector>
#include <string>

#include "support/bit_compare.hpp"
#include "base/number_format.hpp"
#include "reference_features.hpp"

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct format_case {
    double value;
    const char* text;
};

TEST(TableValue, WorkedExamples) {
    const format_case cases[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {1e-5, "1E-05"},
        {1.5e-5, "1.5E-05"},
        {1e-4, "0.0001"},
        {1e14, "100000000000000"},
        {1e15, "1E+15"},
        {1.5e15, "1.5E+15"},
        {2.5, "2.5"},
        {3.0, "3"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "0"},
        {nan, "NaN"},
        {std::copysign(nan, -1.0), "NaN"},
        {inf, "Infinity"},
        {-inf, "-Infinity"},
        {0.016, "0.016"},
        {123456789012345678.0, "1.23456789012346E+17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tandrel::testing::describe_double(c.value));
        EXPECT_EQ(tandrel::format_table_value(c.value), c.text);
        std::string appended = "x,";
        tandrel::append_table_value(appended, c.value);
        EXPECT_EQ(appended, std::string("x,") + c.text);
        EXPECT_EQ(tandrel::reference::table_value_text(c.value), c.text) << "reference";
    }
}

TEST(MarkovValue, WorkedExamples) {
    const format_case cases[] = {
        {1.0 / 3.0, "0.333333"},
        {2.0 / 3.0, "0.666667"},
        {1.0 / 12.0, "0.0833333"},
        {0.5, "0.5"},
        {1.0, "1"},
        {0.0, "0"},
        {1.0 / 30000.0, "3.33333e-05"},
        {0.0001, "0.0001"},
        {nan, "nan"},
        {std::copysign(nan, -1.0), "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tandrel::testing::describe_double(c.value));
        std::string out;
        tandrel::append_markov_value(out, c.value);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(tandrel::reference::markov_value_text(c.value), c.text) << "reference";
    }
}

// Any finite nonzero double, from random bits and from random decimals of every magnitude.
TEST(NumberFormat, MatchesPrintfOnRandomDoubles) {
    std::mt19937_64 rng(99);
    int compared = 0;
    for (int i = 0; i < 200000; ++i) {
        double x;
        if (i % 2 == 0) {
            const std::uint64_t bits = rng();
            std::memcpy(&x, &bits, sizeof x);
        } else {
            const double mantissa = static_cast<double>(rng() % 2000001) / 1000000.0 - 1.0;
            x = mantissa * std::pow(10.0, static_cast<double>(static_cast<int>(rng() % 41) - 20));
        }
        if (!std::isfinite(x) || x == 0.0) continue;
        ++compared;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.15G", x);
        ASSERT_EQ(tandrel::format_table_value(x), expected) << tandrel::testing::describe_double(x);
        std::snprintf(expected, sizeof expected, "%.6g", x);
        std::string markov;
        tandrel::append_markov_value(markov, x);
        ASSERT_EQ(markov, expected) << tandrel::testing::describe_double(x);
    }
    EXPECT_GT(compared, 190000);
}

TEST(TableValue, RepeatedValuesKeepTheirOwnText) {
    // Markov shares, ratios of counts, come again and again and their texts are kept by
    // their bits: each must still be printf's text, also after other values took its slot,
    // and its neighbours one ulp away must not be given its text.
    std::vector<double> values;
    for (int b = 1; b <= 120; ++b) {
        for (int a = 0; a <= b; ++a) {
            const double x = static_cast<double>(a) / static_cast<double>(b);
            values.insert(values.end(), {x, std::nextafter(x, 2.0), std::nextafter(x, -1.0)});
        }
    }
    ASSERT_GT(values.size(), 20000u);  // more than the kept texts: slots are taken over
    std::mt19937_64 rng(5);
    for (int round = 0; round < 3; ++round) {
        std::shuffle(values.begin(), values.end(), rng);
        for (const double x : values) {
            char expected[64];
            std::snprintf(expected, sizeof expected, "%.15G", x);
            const std::string text = x == 0.0 ? "0" : expected;
            ASSERT_EQ(tandrel::format_table_value(x), text) << tandrel::testing::describe_double(x);
        }
    }
}

}  // namespace

namespace {

// The whole thousandths come from a table; each must be what printf writes, and values next
// to them (one ulp off) must not be taken for them.
// Values written from their known whole thousandths give the bytes of the values formatted:
// every count 0..1000, entries that give no count (formatted from the value, whatever it
// is), and values past the end of the list of counts; with the separator on either side.
TEST(TableValue, KnownThousandthsGiveTheBytesOfTheFormattedValues) {
    std::vector<double> values;
    std::vector<std::uint16_t> counts;
    for (int k = 0; k <= 1000; ++k) {
        values.push_back(static_cast<double>(k) / 1000.0);
        counts.push_back(static_cast<std::uint16_t>(k));
    }
    for (const double other : {0.2535211267605634, -0.0, 1e-7, 2.5, -1.0, std::nan("")}) {
        values.push_back(other);
        counts.push_back(tandrel::no_thousandths);
    }
    values.push_back(0.125);  // past the end of the counts
    values.push_back(1.0 / 3.0);
    for (const bool first : {true, false}) {
        std::string expected = "x", got = "x";
        tandrel::append_table_values(expected, values, ';', first);
        tandrel::append_table_values(got, values, counts, ';', first);
        EXPECT_EQ(got, expected) << "separator first: " << first;
    }
}

TEST(TableValue, EveryWholeThousandthAsPrintfWritesIt) {
    for (int k = 0; k <= 1000; ++k) {
        const double x = static_cast<double>(k) / 1000.0;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.15G", x);
        ASSERT_EQ(tandrel::format_table_value(x), expected) << k;
        for (const double near : {std::nextafter(x, -1.0), std::nextafter(x, 2.0)}) {
            if (near < 0.0) continue;
            std::string general;
            tandrel::append_general_table_value(general, near);
            ASSERT_EQ(tandrel::format_table_value(near), general) << k;
        }
    }
    EXPECT_EQ(tandrel::format_table_value(-0.0), "0");
    EXPECT_EQ(tandrel::format_table_value(1.0 + 1e-15), "1");  // rounds at 15 digits
}

}  // namespace
