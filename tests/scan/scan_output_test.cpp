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

TEST(ScanOutput, RegionLinesAreBedSixAndNarrowPeak) {
    origin_region r;
    r.start = 1200;
    r.end = 1650;
    r.peak_offset = 275;
    r.peak_probability = 0.87364;
    r.rank = 12;
    std::string out;
    append_bed(out, "chrXVI", r);
    EXPECT_EQ(out, "chrXVI\t1200\t1650\tori_12\t874\t.\n");
    out.clear();
    append_narrowpeak(out, "chrXVI", r);
    EXPECT_EQ(out, "chrXVI\t1200\t1650\tori_12\t874\t.\t0.8736\t-1\t-1\t275\n");
}

// The C locale's sort: bytes as unsigned values, a name before its extensions, so chrIX
// before chrV and chrI_alt, "chr10" before "chr2"; upper case before lower, UTF-8 after
// ASCII (as `printf ... | LC_ALL=C sort` gives).
TEST(ScanOutput, ChromosomesSortAsTheCLocaleSorts) {
    const std::vector<std::string> names = {"chrV",     "chrIX", "chr2", "chr10",     "chrI",
                                            "chrI_alt", "mito",  "Mito", "\xc3\xa9x", "chr"};
    std::vector<std::string> sorted;
    for (const std::size_t i : sorted_order(names)) sorted.push_back(names[i]);
    EXPECT_EQ(sorted, (std::vector<std::string>{"Mito", "chr", "chr10", "chr2", "chrI", "chrIX",
                                                "chrI_alt", "chrV", "mito", "\xc3\xa9x"}));
}

TEST(ScanOutput, GenomeFilesComeSortedByChromosomeThenStart) {
    const double skip = std::numeric_limits<double>::quiet_NaN();
    scanned_genome g;
    g.grid = {300, 50};
    g.names = {"chrV", "chrIX"};
    g.lengths = {400, 350};
    g.probability = {{0.5, 0.25, 0.125}, {skip, 0.75}};
    auto region = [](std::size_t chromosome, std::size_t start, double p, int rank) {
        origin_region r;
        r.chromosome = chromosome;
        r.start = start;
        r.end = start + 300;
        r.peak_offset = 150;
        r.peak_probability = p;
        r.rank = rank;
        return r;
    };
    // Ranked over the genome, in record order as the scan calls them.
    g.regions = {region(0, 900, 0.7, 3), region(0, 100, 0.8, 2), region(1, 0, 0.9, 1)};
    const auto texts = scan_file_texts(g);
    EXPECT_EQ(texts[0],
              "chrIX\t175\t225\t0.7500\n"
              "chrV\t125\t175\t0.5000\nchrV\t175\t225\t0.2500\nchrV\t225\t275\t0.1250\n");
    EXPECT_EQ(texts[1],
              "chrIX\t0\t300\tori_1\t900\t.\n"
              "chrV\t100\t400\tori_2\t800\t.\n"
              "chrV\t900\t1200\tori_3\t700\t.\n");
    EXPECT_EQ(texts[2].substr(0, texts[2].find('\n')),
              "chrIX\t0\t300\tori_1\t900\t.\t0.9000\t-1\t-1\t150");
    EXPECT_EQ(texts[3], "chrIX\t350\nchrV\t400\n");
    EXPECT_EQ(std::string(scan_file_suffixes[2]), ".narrowPeak");
}

TEST(ScanOutput, JsonStrings) {
    EXPECT_EQ(json_string("a\"b\\c\n\t\x01 é"), "\"a\\\"b\\\\c\\n\\t\\u0001 é\"");
}

// Names from a FASTA header may hold any bytes; those that are not UTF-8 are escaped, so
// that the JSON summary is JSON and names every file the same way.
TEST(ScanOutput, NamesThatAreNotUtf8AreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"chrI", "chrI"},
        {"chr\xc3\xa9", "chr\xc3\xa9"},                                    // é, two bytes
        {"\xe2\x82\xac\xf0\x9f\xa7\xac", "\xe2\x82\xac\xf0\x9f\xa7\xac"},  // three and four
        {"chr\xff", "chr\\xff"},
        {"chr\xc3", "chr\\xc3"},                       // cut short at the end
        {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // past U+10FFFF
        {"a\x80"
         "b",
         "a\\x80b"},  // a lone continuation byte
    };
    for (const auto& [name, written] : cases) {
        EXPECT_EQ(tandrel::scan::utf8_name(name), written);
    }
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
