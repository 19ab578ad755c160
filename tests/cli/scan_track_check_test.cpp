// The BED, narrowPeak and bedGraph checker finds each fault it is meant to find.
#include <gtest/gtest.h>

#include <string>

#include "scan_track_check.hpp"

namespace tandrel::testing {
namespace {

// In the genome's order; files list chrIX before chrV, as sort does.
const chromosome_sizes sizes = {{"chrI", 1000}, {"chrII", 500}, {"chrV", 800}, {"chrIX", 800}};

TEST(ScanTrackCheck, BedGraphFaults) {
    // The two chrI intervals meet at 175, which half-open intervals may do without overlapping,
    // and 0.0000 and 1.0000 are the ends of the allowed range. chrIX stands before chrV because
    // the byte 'I' is less than 'V'.
    const std::string good =
        "chrI\t125\t175\t0.1234\nchrI\t175\t225\t1.0000\nchrII\t0\t50\t0.0000\n"
        "chrIX\t0\t50\t0.0000\nchrV\t0\t50\t0.0000\n";
    EXPECT_TRUE(check_bedgraph(good, sizes).empty());
    EXPECT_TRUE(check_bedgraph("", sizes).empty());
    struct bad_case {
        const char* what;
        std::string text;
    };
    // The loop below asks for some problem, not for a particular one, so a text should break
    // little besides the rule in its label. chrII is 500 long, so the end 501 is one too far; the
    // overlap case has rising starts (0, then 50), so sorting cannot be what is reported.
    const bad_case cases[] = {
        {"three columns", "chrI\t0\t50\n"},
        {"unknown chromosome", "chrX\t0\t50\t0.5000\n"},
        {"1-based end beyond the chromosome", "chrII\t451\t501\t0.5000\n"},
        {"empty interval", "chrI\t50\t50\t0.5000\n"},
        {"overlap", "chrI\t0\t100\t0.5000\nchrI\t50\t150\t0.5000\n"},
        {"unsorted starts", "chrI\t100\t150\t0.5000\nchrI\t0\t50\t0.5000\n"},
        {"chromosomes out of sorted order", "chrII\t0\t50\t0.5000\nchrI\t0\t50\t0.5000\n"},
        {"genome order, not sorted", "chrV\t0\t50\t0.5000\nchrIX\t0\t50\t0.5000\n"},
        {"three decimals", "chrI\t0\t50\t0.500\n"},
        {"above one", "chrI\t0\t50\t1.5000\n"},
        {"negative start", "chrI\t-5\t50\t0.5000\n"},
        {"no final newline", "chrI\t0\t50\t0.5000"},
    };
    for (const auto& c : cases) EXPECT_FALSE(check_bedgraph(c.text, sizes).empty()) << c.what;
}

TEST(ScanTrackCheck, BedFaults) {
    // Lines are sorted by place but ranks by score, so ori_2 with 800 may stand above ori_1 with
    // 900.
    const std::string good = "chrI\t100\t400\tori_2\t800\t.\nchrII\t0\t300\tori_1\t900\t.\n";
    EXPECT_TRUE(check_bed(good, sizes).empty());
    struct bad_case {
        const char* what;
        std::string text;
    };
    // In "rank twice" both scores are 800, so the repeated ori_1 is the fault and not the order of
    // the scores. The overlap case has falling scores and rising starts; only the start 300 before
    // the end 400 is wrong.
    const bad_case cases[] = {
        {"BED6+2 (columns 7-8 would be thickStart and thickEnd)",
         "chrI\t100\t400\tori_1\t800\t.\t0.8000\t150\n"},
        {"name", "chrI\t100\t400\tpeak1\t800\t.\n"},
        {"rank twice", "chrI\t100\t400\tori_1\t800\t.\nchrII\t0\t300\tori_1\t800\t.\n"},
        {"ranks with a gap", "chrI\t100\t400\tori_2\t800\t.\n"},
        {"rank against the scores",
         "chrI\t100\t400\tori_1\t800\t.\nchrII\t0\t300\tori_2\t900\t.\n"},
        {"score above 1000", "chrI\t100\t400\tori_1\t1001\t.\n"},
        {"strand", "chrI\t100\t400\tori_1\t800\t+\n"},
        {"overlapping regions", "chrI\t100\t400\tori_1\t900\t.\nchrI\t300\t600\tori_2\t800\t.\n"},
        {"genome order, not sorted", "chrV\t0\t300\tori_1\t900\t.\nchrIX\t0\t300\tori_2\t800\t.\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(check_bed(c.text, sizes).empty()) << c.what;
}

TEST(ScanTrackCheck, NarrowPeakFaults) {
    // The score follows from the signal, round(1000 * 0.8) = 800, and the last column counts from
    // the region's start. The two lines cover both accepted kinds of qValue, -1 and a number.
    const std::string good =
        "chrI\t100\t400\tori_2\t800\t.\t0.8000\t-1\t-1\t150\n"
        "chrII\t0\t300\tori_1\t900\t.\t0.9000\t-1\t0.012\t150\n";
    EXPECT_TRUE(check_narrowpeak(good, sizes).empty());
    struct bad_case {
        const char* what;
        std::string text;
    };
    // The region 100..400 has the offsets 0 to 299, so 300 is the first one outside. In the last
    // case both scores match their signals, which leaves the rank order as the fault.
    const bad_case cases[] = {
        {"BED6+2", "chrI\t100\t400\tori_1\t800\t.\t0.8000\t150\n"},
        {"signal no probability", "chrI\t100\t400\tori_1\t800\t.\t80\t-1\t-1\t150\n"},
        {"score off the peak", "chrI\t100\t400\tori_1\t700\t.\t0.8000\t-1\t-1\t150\n"},
        {"a pValue without an estimate", "chrI\t100\t400\tori_1\t800\t.\t0.8000\t3\t-1\t150\n"},
        {"a negative qValue", "chrI\t100\t400\tori_1\t800\t.\t0.8000\t-1\t-2\t150\n"},
        {"peak outside", "chrI\t100\t400\tori_1\t800\t.\t0.8000\t-1\t-1\t300\n"},
        {"rank against the peaks",
         "chrI\t100\t400\tori_1\t800\t.\t0.8000\t-1\t-1\t150\n"
         "chrII\t0\t300\tori_2\t900\t.\t0.9000\t-1\t-1\t150\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(check_narrowpeak(c.text, sizes).empty()) << c.what;
}

}  // namespace
}  // namespace tandrel::testing
