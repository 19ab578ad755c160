// The feature file: exact bytes, CR LF lines, and whole-file writing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/bit_compare.hpp"
#include "base/atomic_file.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"
#include "support/file_size_limit.hpp"
#include "random_sequences.hpp"
#include "reference_features.hpp"
#include "support/temp_dir.hpp"

namespace {

using tandrel::testing::read_bytes;
using tandrel::testing::same_text;
using tandrel::testing::temp_dir;
using tandrel::testing::write_bytes;

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last CR LF";
    return lines;
}

std::vector<double> sample_vector(std::uint64_t seed, std::size_t length = 700) {
    std::mt19937_64 rng(seed);
    return tandrel::feature_vector(tandrel::reference::random_sequence(
        rng, length, tandrel::reference::sequence_kind::uniform));
}

TEST(FeatureFile, ValuesAreWrittenAsThousandthsThenSixDigitDoubles) {
    const double quiet_nan = std::numeric_limits<double>::quiet_NaN();
    volatile double zero = 0.0;
    std::vector<double> v(550, 0.0);
    v[0] = 0.016;
    v[1] = 0.0;
    v[2] = 1.0;
    v[3] = 0.999;
    v[533] = 0.5;
    const struct {
        int position;
        double value;
        const char* text;
    } markov[] = {
        {534, 0.5, "0.5"},
        {535, 1.0 / 3.0, "0.333333"},
        {536, 2.0 / 3.0, "0.666667"},
        {537, 1.0 / 12.0, "0.0833333"},
        {538, 1.0, "1"},
        {539, 0.0, "0"},
        {540, quiet_nan, "nan"},
        {541, zero / zero, "nan"},  // x86 makes this NaN with its sign bit set
        {542, std::copysign(quiet_nan, -1.0), "nan"},
        {543, 1.0 / 30000.0, "3.33333e-05"},
        {544, 0.125, "0.125"},
        {549, 0.25, "0.25"},
    };
    for (const auto& m : markov) v[m.position] = m.value;

    const std::string text = tandrel::feature_file_text(v);
    const auto lines = crlf_lines(text);
    ASSERT_EQ(lines.size(), 551u);
    EXPECT_EQ(lines[0], ",0");
    EXPECT_EQ(lines[1], "0,16");
    EXPECT_EQ(lines[2], "1,0");
    EXPECT_EQ(lines[3], "2,1000");
    EXPECT_EQ(lines[4], "3,999");
    EXPECT_EQ(lines[534], "533,500");
    for (const auto& m : markov) {
        EXPECT_EQ(lines[m.position + 1], std::to_string(m.position) + "," + m.text);
    }
    EXPECT_TRUE(same_text(text, tandrel::reference::feature_file_text(v)));
}

TEST(FeatureFile, RealSequenceGivesFiveHundredFiftyOneCrLfLinesWithTheIndexColumn) {
    const auto v = sample_vector(1);
    const std::string text = tandrel::feature_file_text(v);
    const auto lines = crlf_lines(text);
    ASSERT_EQ(lines.size(), 551u);
    EXPECT_EQ(lines[0], ",0");
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string& line = lines[k];
        ASSERT_EQ(line.find_first_of("\r\n"), std::string::npos) << "line " << k + 1;
        const auto comma = line.find(',');
        ASSERT_NE(comma, std::string::npos);
        EXPECT_EQ(line.substr(0, comma), std::to_string(k - 1));
    }
    EXPECT_TRUE(same_text(text, tandrel::reference::feature_file_text(v)));
}

// k / 1000.0 times 1000.0 truncates back to k for every k from 0 to 1000.
TEST(FeatureFile, EveryThousandthIsWrittenAsItsCount) {
    for (int first = 0; first <= 1000; first += tandrel::pseknc_value_count) {
        std::vector<double> v(550, 0.0);
        for (int p = 0; p < tandrel::pseknc_value_count && first + p <= 1000; ++p) {
            v[p] = static_cast<double>(first + p) / 1000.0;
        }
        const auto lines = crlf_lines(tandrel::feature_file_text(v));
        ASSERT_EQ(lines.size(), 551u);
        for (int p = 0; p < tandrel::pseknc_value_count && first + p <= 1000; ++p) {
            ASSERT_EQ(lines[p + 1], std::to_string(p) + "," + std::to_string(first + p));
        }
    }
}

TEST(FeatureFile, RefusesAVectorOfAnotherLength) {
    EXPECT_THROW(tandrel::feature_file_text(std::vector<double>(549, 0.0)), std::invalid_argument);
    EXPECT_THROW(tandrel::feature_file_text(std::vector<double>(551, 0.0)), std::invalid_argument);
}

// Outside 0..1 the thousandths would overflow their 32-bit integer (1e10) or be undefined
// (NaN); no feature vector holds such values, so the writer refuses them.
TEST(FeatureFile, RefusesValuesOutsideZeroToOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int position;
        double value;
    } bad[] = {{0, 1e10}, {0, -0.001}, {1, 1.001},  {533, nan},
               {17, inf}, {534, 1.5},  {549, -inf}, {540, -1e-9}};
    for (const auto& b : bad) {
        std::vector<double> v(550, 0.5);
        v[b.position] = b.value;
        EXPECT_THROW(tandrel::feature_file_text(v), std::invalid_argument)
            << b.position << " " << b.value;
    }
    std::vector<double> edges(550, 0.0);
    edges[533] = 1.0;
    edges[534] = nan;  // a letter missing from the sequence
    edges[549] = 1.0;
    EXPECT_NO_THROW(tandrel::feature_file_text(edges));
}

TEST(WriteFeatureFile, WritesTheBytesAndReplacesAnOlderFileWhole) {
    temp_dir dir;
    const auto path = dir / "res0.csv";
    write_bytes(path, std::string(100000, 'x'));  // longer than any feature file
    const auto first = sample_vector(2);
    tandrel::write_feature_file(path, first);
    EXPECT_EQ(read_bytes(path), tandrel::feature_file_text(first));
    tandrel::write_feature_file(path, first);
    EXPECT_EQ(read_bytes(path), tandrel::feature_file_text(first));
    const auto second = sample_vector(3);
    tandrel::write_feature_file(path, second);
    EXPECT_EQ(read_bytes(path), tandrel::feature_file_text(second));
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"res0.csv"});
}

// A file that cannot be written is an error, never silence: otherwise an older file of the
// same name would later be classified as if it belonged to this sequence.
TEST(WriteFeatureFile, FailureIsReportedAndLeavesNoPartialFile) {
    temp_dir dir;
    const auto v = sample_vector(4);
    EXPECT_THROW(tandrel::write_feature_file(dir / "missing" / "res0.csv", v), tandrel::file_error);
    std::filesystem::create_directory(dir / "res1.csv");
    EXPECT_THROW(tandrel::write_feature_file(dir / "res1.csv", v), tandrel::file_error);

    const auto stale = dir / "res2.csv";
    write_bytes(stale, "stale");
    {
        tandrel::testing::file_size_limit limit(1024);  // the file needs about 5 kB
        EXPECT_THROW(tandrel::write_feature_file(stale, v), tandrel::file_error);
    }
    // The older file is gone with the failed write: nothing under the name can pass for the
    // new sequence's features, and no partial or temporary file is left.
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"res1.csv"}));
}

}  // namespace
