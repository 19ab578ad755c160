// The feature table: header of names, then f1..f550 rows, every line ending in a comma.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/bit_compare.hpp"
#include "features/example_text.hpp"
#include "features/feature_table.hpp"
#include "features/feature_vector.hpp"
#include "reference_features.hpp"

namespace {

using tandrel::testing::same_text;

// Splits on the given line end and returns the lines without it. Text left after the last line end
// fails the expectation and isn't returned, so a missing final newline can't go unnoticed. The
// newline must not be empty, since the search would then never advance.
std::vector<std::string> lines_of(const std::string& text, const std::string& newline) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(newline, start)) != std::string::npos;
         start = end + newline.size()) {
        lines.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

TEST(FeatureTable, ExampleRecordsGiveTheTableLayout) {
    std::vector<std::string> names;
    std::vector<std::vector<double>> vectors;
    for (int i = 0; i < tandrel::example_record_count; ++i) {
        names.emplace_back(tandrel::example_records()[i].name);
        vectors.push_back(tandrel::feature_vector(tandrel::example_records()[i].sequence));
    }
    ASSERT_EQ(names, (std::vector<std::string>{"SC_1", "SC_2"}));
    // The same records go through both line ends, and the split uses the same one, so a table that
    // mixed them would leave stray characters or merged lines.
    for (const std::string newline : {"\n", "\r\n"}) {
        SCOPED_TRACE(newline.size() == 1 ? "LF" : "CR LF");
        const std::string table = tandrel::feature_table(names, vectors, newline);
        const auto lines = lines_of(table, newline);
        // One header line and 550 value rows.
        ASSERT_EQ(lines.size(), 551u);
        EXPECT_EQ(lines[0], ",SC_1,SC_2,");
        for (std::size_t j = 1; j < lines.size(); ++j) {
            // rfind with position 0 can match only at the start of the line, so this is a prefix
            // test. The comma in the prefix matters: without it row 1 would also accept "f10".
            ASSERT_EQ(lines[j].rfind(std::string("f").append(std::to_string(j)).append(","), 0), 0u)
                << lines[j];
            ASSERT_EQ(lines[j].back(), ',') << lines[j];
        }
        EXPECT_TRUE(
            same_text(table, tandrel::reference::feature_table_text(names, vectors, newline)));
    }
}

TEST(FeatureTable, SpecialValuesAndNamesAreWrittenAsTheyAre) {
    std::vector<double> v(550, 0.0);
    v[0] = -0.0;
    v[1] = 1e-5;
    v[549] = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::string> names = {"a,b", "same", "same"};
    const std::vector<std::vector<double>> vectors = {v, v, v};
    // The line end is left to its default here. The exact comparisons below would fail on a stray
    // CR, so they also fix that default as a bare LF.
    const std::string table = tandrel::feature_table(names, vectors);
    const auto lines = lines_of(table, "\n");
    ASSERT_EQ(lines.size(), 551u);
    // Names are neither quoted nor made unique, so the comma in "a,b" gives the header one more
    // cell than the value rows have.
    EXPECT_EQ(lines[0], ",a,b,same,same,");
    EXPECT_EQ(lines[1], "f1,0,0,0,");
    EXPECT_EQ(lines[2], "f2,1E-05,1E-05,1E-05,");
    EXPECT_EQ(lines[550], "f550,NaN,NaN,NaN,");
}

TEST(FeatureTable, RefusesMismatchedInput) {
    const std::vector<std::string> two = {"a", "b"};
    const std::vector<std::vector<double>> one = {std::vector<double>(550, 0.0)};
    EXPECT_THROW(tandrel::feature_table(two, one), std::invalid_argument);
    // Here the counts of names and vectors agree, so only the vector's length, 549 instead of 550,
    // can cause the refusal.
    const std::vector<std::vector<double>> short_vector = {std::vector<double>(549, 0.0)};
    EXPECT_THROW(tandrel::feature_table(std::vector<std::string>{"a"}, short_vector),
                 std::invalid_argument);
}

}  // namespace
