// The BED and bedGraph checker finds each fault it is meant to find.
#include <gtest/gtest.h>

#include <string>

#include "scan_track_check.hpp"

namespace tandrel::testing {
namespace {

const chromosome_sizes sizes = {{"chrI", 1000}, {"chrII", 500}};

TEST(ScanTrackCheck, BedGraphFaults) {
    const std::string good =
        "chrI\t125\t175\t0.1234\nchrI\t175\t225\t1.0000\nchrII\t0\t50\t0.0000\n";
    EXPECT_TRUE(check_bedgraph(good, sizes).empty());
    EXPECT_TRUE(check_bedgraph("", sizes).empty());
    struct bad_case {
        const char* what;
        std::string text;
    };
    const bad_case cases[] = {
        {"three columns", "chrI\t0\t50\n"},
        {"unknown chromosome", "chrX\t0\t50\t0.5000\n"},
        {"1-based end beyond the chromosome", "chrII\t451\t501\t0.5000\n"},
        {"empty interval", "chrI\t50\t50\t0.5000\n"},
        {"overlap", "chrI\t0\t100\t0.5000\nchrI\t50\t150\t0.5000\n"},
        {"unsorted starts", "chrI\t100\t150\t0.5000\nchrI\t0\t50\t0.5000\n"},
        {"chromosomes out of genome order", "chrII\t0\t50\t0.5000\nchrI\t0\t50\t0.5000\n"},
        {"three decimals", "chrI\t0\t50\t0.500\n"},
        {"above one", "chrI\t0\t50\t1.5000\n"},
        {"negative start", "chrI\t-5\t50\t0.5000\n"},
        {"no final newline", "chrI\t0\t50\t0.5000"},
    };
    for (const auto& c : cases) EXPECT_FALSE(check_bedgraph(c.text, sizes).empty()) << c.what;
}

TEST(ScanTrackCheck, BedFaults) {
    const std::string good =
        "chrI\t100\t400\tori_2\t800\t.\t0.8000\t150\nchrII\t0\t300\tori_1\t900\t.\t0.9000\t150\n";
    EXPECT_TRUE(check_bed(good, sizes).empty());
    struct bad_case {
        const char* what;
        std::string text;
    };
    const bad_case cases[] = {
        {"BED6 only", "chrI\t100\t400\tori_1\t800\t.\n"},
        {"name", "chrI\t100\t400\tpeak1\t800\t.\t0.8000\t150\n"},
        {"rank twice",
         "chrI\t100\t400\tori_1\t800\t.\t0.8000\t150\nchrII\t0\t300\tori_1\t800\t.\t0.8000\t150\n"},
        {"ranks with a gap", "chrI\t100\t400\tori_2\t800\t.\t0.8000\t150\n"},
        {"rank against the peaks",
         "chrI\t100\t400\tori_1\t800\t.\t0.8000\t150\nchrII\t0\t300\tori_2\t900\t.\t0.9000\t150\n"},
        {"score off the peak", "chrI\t100\t400\tori_1\t700\t.\t0.8000\t150\n"},
        {"strand", "chrI\t100\t400\tori_1\t800\t+\t0.8000\t150\n"},
        {"peak outside", "chrI\t100\t400\tori_1\t800\t.\t0.8000\t300\n"},
        {"overlapping regions",
         "chrI\t100\t400\tori_1\t900\t.\t0.9000\t150\nchrI\t300\t600\tori_2\t800\t.\t0."
         "8000\t150\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(check_bed(c.text, sizes).empty()) << c.what;
}

}  // namespace
}  // namespace tandrel::testing
