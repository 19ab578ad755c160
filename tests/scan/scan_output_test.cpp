// The text of the scan outputs: score track, region lines, JSON strings.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "scan/scan_output.hpp"

namespace tandrel::scan {
namespace {

TEST(ScanOutput, TrackLinesCoverTheCentralStepOfScoredWindows) {
    const double skip = std::numeric_limits<double>::quiet_NaN();
    std::string out;
    append_bedgraph(out, "chrI", std::vector<double>{0.12344, skip, 0.99996, 0.0}, {300, 50});
    EXPECT_EQ(out,
              "chrI\t125\t175\t0.1234\n"
              "chrI\t225\t275\t1.0000\n"
              "chrI\t275\t325\t0.0000\n");
}

TEST(ScanOutput, RegionLinesAreBedSixPlusPeak) {
    origin_region r;
    r.start = 1200;
    r.end = 1650;
    r.peak_offset = 275;
    r.peak_probability = 0.87364;
    r.rank = 12;
    std::string out;
    append_bed(out, "chrXVI", r);
    EXPECT_EQ(out, "chrXVI\t1200\t1650\tori_12\t874\t.\t0.8736\t275\n");
}

TEST(ScanOutput, JsonStrings) {
    EXPECT_EQ(json_string("a\"b\\c\n\t\x01 é"), "\"a\\\"b\\\\c\\n\\t\\u0001 é\"");
}

TEST(ScanOutput, DescriptionTotalsTheChromosomes) {
    scan_description run;
    run.chromosome_names = {"chrI", "chrII"};
    run.chromosomes = {{1000, 10, 2, 1, 300}, {3000, 50, 0, 2, 700}};
    run.threshold = 0.5;
    const std::string json = scan_json(run);
    EXPECT_NE(json.find("\"totals\": {\"length\": 4000, \"windows_scored\": 60, "
                        "\"windows_skipped\": 2, \"regions\": 3, \"bases_called\": 1000, "
                        "\"genome_length\": 4000, \"share_called\": 0.25}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"name\": \"chrII\", \"length\": 3000"), std::string::npos) << json;
}

}  // namespace
}  // namespace tandrel::scan
