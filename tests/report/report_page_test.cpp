// The origin map page: reading a scan's files, the data the page carries, and `tandrel report`
// run as a user runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "report/report_page.hpp"
#include "run_tool.hpp"

namespace fs = std::filesystem;
using namespace tandrel::report;
using nlohmann::json;
using tandrel::testing::catches_signal;
using tandrel::testing::read_file;
using tandrel::testing::run_tool;
using tandrel::testing::spawn_tool;
using tandrel::testing::split_lines;
using tandrel::testing::wait_tool;
using tandrel::testing::write_file;

namespace {

// A scan of two chromosomes: chrB has a run of skipped windows (a gap in its track) and the
// last interval of chrA is shorter than the step, as at a chromosome's end.
const std::string summary_json = R"({
  "program": "tandrel", "version": "9.9.9", "command": ["tandrel", "scan", "-o", "toy", "toy.fa"],
  "species": "Saccharomyces cerevisiae", "species_index": 2, "model": "sequence",
  "model_summary": "motif model, OriDB <Confirmed> & ARS", "warning": "",
  "window": 300, "step": 50, "threshold": 0.5, "min_distance": 1000,
  "started": "2026-12-20T09:00:00Z", "seconds": 1.25, "inputs": ["toy.fa"],
  "chromosomes": [
    {"name": "chrA", "length": 1000, "windows_scored": 4, "windows_skipped": 0, "regions": 2,
     "bases_called": 250},
    {"name": "chrB", "length": 600, "windows_scored": 3, "windows_skipped": 2, "regions": 1,
     "bases_called": 100}],
  "totals": {"windows_scored": 7, "windows_skipped": 2, "regions": 3, "bases_called": 350,
             "genome_length": 1600, "share_called": 0.21875}
})";
const std::string track_text =
    "chrA\t125\t175\t0.0100\nchrA\t175\t225\t0.9000\nchrA\t225\t275\t1.0000\n"
    "chrA\t975\t1000\t0.5000\n"
    "chrB\t125\t175\t0.2500\nchrB\t275\t325\t0.0000\nchrB\t325\t375\t0.7777\n";
const std::string regions_text =
    "chrA\t100\t300\tori_1\t1000\t.\t1.0000\t150\n"
    "chrA\t900\t950\tori_3\t500\t.\t0.5000\t25\n"
    "chrB\t300\t400\tori_2\t778\t.\t0.7777\t50\n";

class ReportFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tandrel-report-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        write_file(path("toy.json"), summary_json);
        write_file(path("toy.bedgraph"), track_text);
        write_file(path("toy.bed"), regions_text);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    // The page's inputs read from the toy scan's three files.
    report_inputs toy_inputs(const std::string& title) const {
        report_inputs in;
        in.title = title;
        in.summary = read_scan_summary(path("toy.json"));
        in.track = read_score_track(path("toy.bedgraph"), in.summary);
        in.regions = read_called_regions(path("toy.bed"), in.summary);
        return in;
    }

    fs::path dir_;
};

std::string inflate_base64(const std::string& text) {
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '+') v = 62;
        if (c == '/') v = 63;
        if (v < 0) continue;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        if ((count += 6) >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    std::string out(bytes.size() * 50 + 1024, '\0');
    uLongf size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()),
              Z_OK);
    out.resize(size);
    return out;
}

std::string script_block(const std::string& page, const std::string& id) {
    const std::string open = "id=\"" + id + "\">";
    const auto from = page.find(open);
    if (from == std::string::npos) return "";
    const auto to = page.find("</script>", from);
    return page.substr(from + open.size(), to - from - open.size());
}

std::uint64_t le(const std::string& bytes, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1) {
        f.push_back(line.substr(at, tab - at));
    }
    f.push_back(line.substr(at));
    return f;
}

const viewer_script viewer{"window.igv = {};", "3.8.10", "The MIT License (MIT) <c>"};

}  // namespace

// The page's data, decoded as the page's script decodes it, equals the files it came from.
TEST_F(ReportFiles, PageDataEqualsTheBedAndBedGraph) {
    report_inputs in = toy_inputs("toy");
    const std::string page = report_html(in, viewer);

    const json data = json::parse(script_block(page, "map-data"));
    const std::string track = inflate_base64(script_block(page, "map-track"));
    std::size_t total = 0;
    for (const auto& c : data["chromosomes"]) total += c["intervals"].get<std::size_t>();
    ASSERT_EQ(track.size(), total * 10);
    std::vector<std::string> decoded;
    std::size_t i = 0;
    for (const auto& c : data["chromosomes"]) {
        std::uint64_t end = 0;
        for (std::size_t k = 0; k < c["intervals"].get<std::size_t>(); ++k, ++i) {
            const std::uint64_t start = end + le(track, 4 * i, 4);
            end = start + le(track, 4 * (total + i), 4);
            char value[16];
            std::snprintf(value, sizeof value, "%.4f",
                          static_cast<double>(le(track, 8 * total + 2 * i, 2)) / 10000.0);
            decoded.push_back(c["name"].get<std::string>() + "\t" + std::to_string(start) + "\t" +
                              std::to_string(end) + "\t" + value);
        }
    }
    EXPECT_EQ(decoded, split_lines(track_text));

    // Regions, column by column: coordinates, name, rank, peak offset and probability (in
    // ten-thousandths) as in the BED file.
    const auto lines = split_lines(regions_text);
    const json& regions = data["regions"];
    ASSERT_EQ(regions["name"].size(), lines.size());
    for (std::size_t r = 0; r < lines.size(); ++r) {
        SCOPED_TRACE(lines[r]);
        const auto f = fields(lines[r]);
        EXPECT_EQ(data["chromosomes"][regions["chromosome"][r].get<std::size_t>()]["name"], f[0]);
        EXPECT_EQ(regions["start"][r], std::stoll(f[1]));
        EXPECT_EQ(regions["end"][r], std::stoll(f[2]));
        EXPECT_EQ(regions["name"][r], f[3]);
        EXPECT_EQ(regions["rank"][r], std::stoll(f[3].substr(4)));
        EXPECT_EQ(regions["peak_offset"][r], std::stoll(f[7]));
        EXPECT_EQ(regions["probability"][r], std::lround(std::stod(f[6]) * 10000));
        EXPECT_EQ(regions["known"][r], json::array());
    }
    EXPECT_EQ(data["chromosomes"][0]["length"], 1000);
    EXPECT_EQ(data["known"]["name"].size(), 0u);
    EXPECT_FALSE(data["has_known"].get<bool>());
}

// The expected precision and best ACS match that the scan's JSON gives a region reach the
// page's data for that region (found by its place, whatever the JSON's order), with the
// columns and the header's account of the precision; a region the JSON has no note of gets
// none, and a scan whose JSON has no notes gets no such columns.
TEST_F(ReportFiles, PrecisionAndAcsOfEachCallComeFromTheJson) {
    std::string with_notes = summary_json;
    with_notes.insert(with_notes.rfind("\"totals\""),
                      R"("regions": [
    {"rank": 1, "chrom": "chrA", "start": 100, "end": 300, "peak": 1, "expected_precision": 0.875,
     "acs_start": 180, "acs_end": 197, "acs_strand": "-", "top_features": [
      {"name": "pwm_best", "contribution": 2.5}, {"name": "b_at", "contribution": 0.125}]},
    {"rank": 3, "chrom": "chrA", "start": 900, "end": 950, "peak": 0.5, "expected_precision": 0.5},
    {"rank": 2, "chrom": "chrB", "start": 300, "end": 400, "peak": 0.7777, "island_start": 310,
     "island_end": 330, "top_features": []}],
  "top_feature_contributions": "log-odds <before> calibration",
  )");
    write_file(path("toy.json"), with_notes);
    report_inputs in = toy_inputs("toy");
    const std::string page = report_html(in, viewer);
    const json data = json::parse(script_block(page, "map-data"));
    const json& regions = data["regions"];
    // The BED's order: ori_1 (chrA), ori_3 (chrA), ori_2 (chrB, an island only).
    ASSERT_EQ(regions["name"], json::array({"ori_1", "ori_3", "ori_2"}));
    EXPECT_EQ(regions["precision"], json::parse("[0.875, 0.5, null]"));
    EXPECT_EQ(regions["acs"], json::parse(R"([[180, 197, "-"], null, null])"));
    EXPECT_EQ(regions["island"], json::parse("[null, null, [310, 330]]"));
    // Named features in the JSON's order; a region listing none has an empty list, one the
    // JSON says nothing of has none at all.
    EXPECT_EQ(regions["features"],
              json::parse(R"([[["pwm_best", 2.5], ["b_at", 0.125]], null, []])"));
    EXPECT_NE(page.find("<dt>Raised by</dt><dd>the features of the model that raised each "
                        "call's peak window most, with what each added: log-odds "
                        "&lt;before&gt; calibration</dd>"),
              std::string::npos);
    EXPECT_NE(page.find("<button type=\"button\">Raised by</button>"), std::string::npos);
    EXPECT_NE(page.find("<dt>AT island</dt>"), std::string::npos);
    EXPECT_NE(page.find("<dt>Expected precision</dt>"), std::string::npos);
    EXPECT_NE(page.find("leave-one-chromosome-out"), std::string::npos);
    EXPECT_NE(page.find("<button type=\"button\">Expected precision</button>"), std::string::npos);
    EXPECT_NE(page.find("<button type=\"button\">ACS</button>"), std::string::npos);

    // A scan whose model gives neither.
    write_file(path("toy.json"), summary_json);
    in.summary = read_scan_summary(path("toy.json"));
    const std::string plain = report_html(in, viewer);
    const json plain_data = json::parse(script_block(plain, "map-data"));
    EXPECT_FALSE(plain_data["regions"].contains("precision"));
    EXPECT_FALSE(plain_data["regions"].contains("acs"));
    EXPECT_FALSE(plain_data["regions"].contains("island"));
    EXPECT_FALSE(plain_data["regions"].contains("features"));
    EXPECT_EQ(plain.find("<dt>Raised by</dt>"), std::string::npos);
    EXPECT_EQ(plain.find("<button type=\"button\">Raised by</button>"), std::string::npos);
    EXPECT_EQ(plain.find("<dt>Expected precision</dt>"), std::string::npos);
    EXPECT_EQ(plain.find("<button type=\"button\">ACS</button>"), std::string::npos);
}

// Names and texts from the user's files are outside input: none may end a script block or
// add markup, in the HTML or in the JSON the script reads.
TEST_F(ReportFiles, OutsideTextIsEscapedEverywhere) {
    const std::string hostile = "x</script><script>alert(1)</script><b onclick='y'>&amp;";
    write_file(path("known.bed"), "chrA\t150\t250\t" + hostile + "\t" + hostile + "\n");
    report_inputs in = toy_inputs("toy<i>");
    in.summary.warning = hostile;
    in.known = read_known_origins(path("known.bed"), in.summary);
    const std::string page = report_html(in, viewer);

    EXPECT_EQ(page.find("<b "), std::string::npos);
    EXPECT_EQ(page.find("<i>"), std::string::npos);
    EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
    EXPECT_NE(page.find("x&lt;/script&gt;&lt;script&gt;alert(1)"), std::string::npos);
    EXPECT_NE(page.find("OriDB &lt;Confirmed&gt; &amp; ARS"), std::string::npos);
    // The JSON still reads back as the very text.
    const json data = json::parse(script_block(page, "map-data"));
    EXPECT_EQ(data["known"]["name"][0], hostile);
    EXPECT_EQ(data["known"]["status"][0], hostile);
    EXPECT_EQ(data["regions"]["known"][0], json::array({0}));
    // Four script blocks, each closed once: data, track, viewer and the page's own script.
    std::size_t closes = 0;
    for (auto at = page.find("</script>"); at != std::string::npos;
         at = page.find("</script>", at + 1)) {
        ++closes;
    }
    EXPECT_EQ(closes, 4u);
    EXPECT_NE(page.find("The MIT License (MIT) &lt;c&gt;"), std::string::npos);
}

// The scan's narrowPeak, its chromosomes sorted by name rather than in the genome's order,
// gives the regions that the BED of earlier scans gave, in the genome's order.
TEST_F(ReportFiles, TheNarrowPeakInAnyChromosomeOrderGivesTheSameRegions) {
    const scan_summary summary = read_scan_summary(path("toy.json"));
    write_file(path("toy.narrowPeak"),
               "chrB\t300\t400\tori_2\t778\t.\t0.7777\t-1\t-1\t50\n"
               "chrA\t100\t300\tori_1\t1000\t.\t1.0000\t-1\t-1\t150\n"
               "chrA\t900\t950\tori_3\t500\t.\t0.5000\t-1\t-1\t25\n");
    const auto legacy = read_called_regions(path("toy.bed"), summary);
    const auto peaks = read_called_regions(path("toy.narrowPeak"), summary);
    ASSERT_EQ(peaks.size(), 3u);
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        EXPECT_EQ(peaks[i].chromosome, legacy[i].chromosome) << i;
        EXPECT_EQ(peaks[i].start, legacy[i].start) << i;
        EXPECT_EQ(peaks[i].name, legacy[i].name) << i;
        EXPECT_EQ(peaks[i].probability, legacy[i].probability) << i;
        EXPECT_EQ(peaks[i].peak_offset, legacy[i].peak_offset) << i;
    }
    // The bedGraph likewise, chrB's lines first.
    write_file(path("toy.bedgraph"), track_text.substr(track_text.find("chrB")) +
                                         track_text.substr(0, track_text.find("chrB")));
    const auto track = read_score_track(path("toy.bedgraph"), summary);
    ASSERT_EQ(track.size(), 2u);
    EXPECT_EQ(track[0].size(), 4u);
    EXPECT_EQ(track[1].size(), 3u);
}

TEST_F(ReportFiles, FaultyFilesAreNamedWithTheirLine) {
    const scan_summary summary = read_scan_summary(path("toy.json"));
    struct fault {
        const char* what;
        std::string track;
        std::string message;
    };
    const std::vector<fault> track_faults = {
        {"three columns", "chrA\t125\t175\n", "toy.bedgraph:1: expected 4 tab-separated columns"},
        {"unknown chromosome", "chrA\t125\t175\t0.1\nchrM\t0\t50\t0.1\n",
         "toy.bedgraph:2: chromosome 'chrM' is not a chromosome of the scan"},
        {"overlap", "chrA\t125\t175\t0.1\nchrA\t150\t200\t0.1\n",
         "toy.bedgraph:2: interval 150-200 overlaps or precedes"},
        {"a chromosome parted by another",
         "chrA\t125\t175\t0.1\nchrB\t125\t175\t0.1\nchrA\t175\t225\t0.1\n",
         "toy.bedgraph:3: chrA appears again after chrB"},
        {"past the end", "chrB\t575\t625\t0.1\n",
         "toy.bedgraph:1: end 625 is past the end of chrB (600 bp)"},
        {"empty interval", "chrB\t575\t575\t0.1\n", "toy.bedgraph:1: start 575 is not before"},
        {"value above 1", "chrA\t125\t175\t1.5\n", "toy.bedgraph:1: value '1.5' is not a prob"},
        {"negative start", "chrA\t-5\t175\t0.1\n", "toy.bedgraph:1: start '-5' is not a whole"},
        {"CR LF and comments are fine, a bad value is not",
         "track type=bedGraph\r\n# note\r\nchrA\t125\t175\t0.1\r\nchrA\t175\t225\tNaN\r\n",
         "toy.bedgraph:4: value 'NaN' is not a probability"},
    };
    for (const auto& f : track_faults) {
        SCOPED_TRACE(f.what);
        write_file(path("toy.bedgraph"), f.track);
        try {
            read_score_track(path("toy.bedgraph"), summary);
            ADD_FAILURE() << "no error";
        } catch (const report_error& e) {
            EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
        }
    }
    const std::vector<fault> region_faults = {
        {"six columns", "chrA\t100\t300\tori_1\t1000\t.\n", "toy.bed:1: expected 10"},
        {"narrowPeak peak outside", "chrA\t100\t300\tori_1\t1000\t.\t1.0\t-1\t-1\t200\n",
         "toy.bed:1: peak offset 200 lies outside the region"},
        {"a chromosome parted by another",
         "chrA\t100\t300\tori_1\t1000\t.\t1.0\t150\nchrB\t300\t400\tori_2\t778\t.\t0.7777\t50\n"
         "chrA\t900\t950\tori_3\t500\t.\t0.5\t25\n",
         "toy.bed:3: chrA appears again after chrB"},
        {"peak outside", "chrA\t100\t300\tori_1\t1000\t.\t1.0\t200\n",
         "toy.bed:1: peak offset 200 lies outside the region"},
        {"unsorted",
         "chrA\t900\t950\tori_1\t500\t.\t0.5\t25\nchrA\t100\t300\tori_2\t1000\t.\t1.0\t150\n",
         "toy.bed:2: regions are not sorted by start along chrA"},
    };
    for (const auto& f : region_faults) {
        SCOPED_TRACE(f.what);
        write_file(path("toy.bed"), f.track);
        try {
            read_called_regions(path("toy.bed"), summary);
            ADD_FAILURE() << "no error";
        } catch (const report_error& e) {
            EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
        }
    }
    const std::vector<fault> summary_faults = {
        {"not JSON", "{\"species\": ", "toy.json: not JSON"},
        {"no chromosomes", R"({"species": "S", "model": "m", "window": 1, "step": 1,
                               "threshold": 0.5})",
         "toy.json: no key 'chromosomes'"},
        {"a chromosome twice", R"({"species": "S", "model": "m", "window": 1, "step": 1,
           "threshold": 0.5, "chromosomes": [
           {"name": "c", "length": 5, "windows_scored": 1, "windows_skipped": 0, "regions": 0,
            "bases_called": 0},
           {"name": "c", "length": 5, "windows_scored": 1, "windows_skipped": 0, "regions": 0,
            "bases_called": 0}]})",
         "toy.json: chromosome 'c' is listed twice"},
        {"a count that is text", R"({"species": "S", "model": "m", "window": "300"})",
         "toy.json: 'window' is not a count"},
        {"a number past a double", R"({"species": "S", "model": "m", "window": 1e400})",
         "toy.json: not JSON the report can read"},
        // Lengths whose sum would overflow (the page showed "-2 bp").
        {"a length past 2^63", R"({"species": "S", "model": "m", "window": 1, "step": 1,
           "threshold": 0.5, "chromosomes": [
           {"name": "c", "length": 18446744073709551614, "windows_scored": 1,
            "windows_skipped": 0, "regions": 0, "bases_called": 0}]})",
         "toy.json: 'length' is not a count"},
        {"lengths summing past 2^63", R"({"species": "S", "model": "m", "window": 1, "step": 1,
           "threshold": 0.5, "chromosomes": [
           {"name": "c", "length": 9223372036854775807, "windows_scored": 1,
            "windows_skipped": 0, "regions": 0, "bases_called": 0},
           {"name": "d", "length": 9223372036854775807, "windows_scored": 1,
            "windows_skipped": 0, "regions": 0, "bases_called": 0}]})",
         "toy.json: 'length' is not a count"},
        // The notes on called regions: on a chromosome of the scan, with a precision that is
        // a share and an ACS on a strand.
        {"a region note off the scan", R"({"species": "S", "model": "m", "window": 1,
           "step": 1, "threshold": 0.5, "chromosomes": [{"name": "c", "length": 9,
           "windows_scored": 1, "windows_skipped": 0, "regions": 1, "bases_called": 1}],
           "regions": [{"rank": 1, "chrom": "d", "start": 0, "end": 1}]})",
         "toy.json: region on 'd', which is not a chromosome of the scan"},
        {"top features not a list", R"({"species": "S", "model": "m", "window": 1,
           "step": 1, "threshold": 0.5, "chromosomes": [{"name": "c", "length": 9,
           "windows_scored": 1, "windows_skipped": 0, "regions": 1, "bases_called": 1}],
           "regions": [{"chrom": "c", "start": 0, "end": 1, "top_features": {"a": 1}}]})",
         "toy.json: 'top_features' is not a list of features"},
        {"a top feature without its contribution", R"({"species": "S", "model": "m",
           "window": 1, "step": 1, "threshold": 0.5, "chromosomes": [{"name": "c",
           "length": 9, "windows_scored": 1, "windows_skipped": 0, "regions": 1,
           "bases_called": 1}], "regions": [{"chrom": "c", "start": 0, "end": 1,
           "top_features": [{"name": "pwm_best"}]}]})",
         "contribution"},
        {"a precision above 1", R"({"species": "S", "model": "m", "window": 1,
           "step": 1, "threshold": 0.5, "chromosomes": [{"name": "c", "length": 9,
           "windows_scored": 1, "windows_skipped": 0, "regions": 1, "bases_called": 1}],
           "regions": [{"chrom": "c", "start": 0, "end": 1, "expected_precision": 1.5}]})",
         "toy.json: an expected precision is not between 0 and 1"},
        {"an ACS on no strand", R"({"species": "S", "model": "m", "window": 1,
           "step": 1, "threshold": 0.5, "chromosomes": [{"name": "c", "length": 9,
           "windows_scored": 1, "windows_skipped": 0, "regions": 1, "bases_called": 1}],
           "regions": [{"chrom": "c", "start": 0, "end": 1, "acs_start": 0, "acs_end": 1,
           "acs_strand": "."}]})",
         "toy.json: 'acs_strand' is not + or -"},
        {"an empty AT island", R"({"species": "S", "model": "m", "window": 1,
           "step": 1, "threshold": 0.5, "chromosomes": [{"name": "c", "length": 9,
           "windows_scored": 1, "windows_skipped": 0, "regions": 1, "bases_called": 1}],
           "regions": [{"chrom": "c", "start": 0, "end": 1, "island_start": 1,
           "island_end": 1}]})",
         "toy.json: an AT island ends before it starts"},
    };
    for (const auto& f : summary_faults) {
        SCOPED_TRACE(f.what);
        write_file(path("toy.json"), f.track);
        try {
            read_scan_summary(path("toy.json"));
            ADD_FAILURE() << "no error";
        } catch (const report_error& e) {
            EXPECT_NE(std::string(e.what()).find(f.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(ReportFiles, KnownOriginsKeepNameAndStatusAndCountOtherChromosomes) {
    const scan_summary summary = read_scan_summary(path("toy.json"));
    write_file(path("known.bed"),
               "track name=oridb\n"
               "chrB\t10\t20\tARS2\tLikely\n"
               "chrM\t1\t100\tmito\tConfirmed\n"
               "chrA\t300\t400\n"
               "chrA\t5\t50\tARS1\tConfirmed\t+\n");
    const known_origins k = read_known_origins(path("known.bed"), summary);
    EXPECT_EQ(k.label, "known.bed");
    EXPECT_EQ(k.elsewhere, 1u);
    ASSERT_EQ(k.origins.size(), 3u);
    // Sorted in genome order; a record without a name is named by its 1-based region.
    EXPECT_EQ(k.origins[0].name, "ARS1");
    EXPECT_EQ(k.origins[0].status, "Confirmed");
    EXPECT_EQ(k.origins[1].name, "chrA:301-400");
    EXPECT_EQ(k.origins[1].status, "");
    EXPECT_EQ(k.origins[2].name, "ARS2");
    write_file(path("known.bed"), "chrA\t5\t5000\tlong\n");
    EXPECT_THROW(read_known_origins(path("known.bed"), summary), report_error);
}

// Only regular files are read: a device would be read without end, a FIFO would wait for a
// writer forever.
TEST_F(ReportFiles, KnownOriginsComeFromARegularFileOnly) {
    const scan_summary summary = read_scan_summary(path("toy.json"));
    ASSERT_EQ(::mkfifo(path("fifo.bed").c_str(), 0600), 0);
    for (const std::string& file : {std::string("/dev/zero"), path("fifo.bed")}) {
        SCOPED_TRACE(file);
        try {
            read_known_origins(file, summary);
            ADD_FAILURE() << "no error";
        } catch (const report_error& e) {
            EXPECT_NE(std::string(e.what()).find(file + ": not a regular file"), std::string::npos)
                << e.what();
        }
    }
}

// The overlaps found by sorted search equal those of a pass over every pair, for random
// regions and known origins of several lengths on three chromosomes.
TEST(ReportRegions, OverlapsEqualThoseOfEveryPair) {
    std::uint64_t state = 12345;
    const auto next = [&](std::int64_t n) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::int64_t>((state >> 33) % static_cast<std::uint64_t>(n));
    };
    for (int round = 0; round < 50; ++round) {
        std::vector<called_region> regions;
        std::vector<known_origin> known;
        const int n_regions = static_cast<int>(next(40));
        const int n_known = static_cast<int>(next(60));
        for (int i = 0; i < n_regions; ++i) {
            const std::int64_t start = next(5000);
            regions.push_back(
                {static_cast<std::size_t>(next(3)), start, start + 1 + next(300), "r", 5000, 0});
        }
        for (int i = 0; i < n_known; ++i) {
            const std::int64_t start = next(5000);
            known.push_back({static_cast<std::size_t>(next(3)), start,
                             start + 1 + next(round % 5 == 0 ? 3000 : 200), "k", ""});
        }
        const auto hits = known_overlaps(regions, known);
        ASSERT_EQ(hits.size(), regions.size());
        for (std::size_t i = 0; i < regions.size(); ++i) {
            std::vector<std::size_t> every;
            for (std::size_t k = 0; k < known.size(); ++k) {
                if (known[k].chromosome == regions[i].chromosome &&
                    known[k].start < regions[i].end && regions[i].start < known[k].end) {
                    every.push_back(k);
                }
            }
            EXPECT_EQ(hits[i], every) << "round " << round << " region " << i;
        }
    }
}

TEST(ReportRegions, OverlapsAreHalfOpenAndRanksFollowTheScan) {
    const std::vector<called_region> regions = {{0, 100, 200, "ori_2", 8000, 10},
                                                {0, 300, 400, "ori_1", 9000, 10},
                                                {1, 100, 200, "ori_3", 7000, 10}};
    const std::vector<known_origin> known = {
        {0, 200, 300, "touches both ends", ""},  // [200, 300) meets neither region
        {0, 199, 200, "last base", ""},
        {0, 350, 360, "inside", ""},
        {1, 0, 101, "first base, other chromosome", ""},
        {0, 100, 101, "same coordinates, chromosome 0", ""}};
    const auto hits = known_overlaps(regions, known);
    EXPECT_EQ(hits[0], (std::vector<std::size_t>{1, 4}));
    EXPECT_EQ(hits[1], (std::vector<std::size_t>{2}));
    EXPECT_EQ(hits[2], (std::vector<std::size_t>{3}));

    EXPECT_EQ(region_ranks(regions), (std::vector<std::size_t>{2, 1, 3}));
    // Names that are not the scan's ranks (a gap, a repeat, another name): by probability,
    // ties in genome order.
    for (const auto& names : {std::vector<std::string>{"ori_1", "ori_2", "ori_4"},
                              std::vector<std::string>{"ori_1", "ori_1", "ori_2"},
                              std::vector<std::string>{"ARS1", "ori_2", "ori_3"}}) {
        auto renamed = regions;
        for (std::size_t i = 0; i < 3; ++i) renamed[i].name = names[i];
        renamed[2].probability = 8000;
        EXPECT_EQ(region_ranks(renamed), (std::vector<std::size_t>{2, 1, 3}));
    }
}

// A signal while the page is being made ends `tandrel report` with the signal's status and
// no page, as every other command ends.
TEST_F(ReportFiles, ASignalEndsTheReportWithoutAPage) {
    // A chromosome of 20 Mb: its track takes long enough to read that the signal comes first.
    const std::int64_t length = 20000000;
    auto summary = json::parse(summary_json);
    summary["chromosomes"] = json::array({{{"name", "chrA"},
                                           {"length", length},
                                           {"windows_scored", length / 50},
                                           {"windows_skipped", 0},
                                           {"regions", 0},
                                           {"bases_called", 0}}});
    write_file(path("big.json"), summary.dump());
    std::string track;
    for (std::int64_t start = 125; start + 50 <= length; start += 50) {
        track += "chrA\t" + std::to_string(start) + "\t" + std::to_string(start + 50) + "\t0.1\n";
    }
    write_file(path("big.bedgraph"), track);
    write_file(path("big.bed"), "");
    for (const int s : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(s);
        auto child = spawn_tool(TANDREL_TOOL, {"report", path("big")});
        ASSERT_TRUE(catches_signal(child.pid, s));
        ::kill(child.pid, s);
        std::string err;
        EXPECT_EQ(wait_tool(child, 60, nullptr, &err), 128 + s) << err;
        EXPECT_EQ(err, "tandrel: interrupted by signal " + std::to_string(s) +
                           "; no output file written\n");
        EXPECT_FALSE(fs::exists(path("big.html")));
        for (const auto& e : fs::directory_iterator(dir_)) {
            EXPECT_NE(e.path().extension(), ".tmp") << e.path();
        }
    }
}

// A scan of a genome whose header is not UTF-8 writes files its own report reads.
TEST_F(ReportFiles, ScanOfANameThatIsNotUtf8GivesAReadableSummary) {
    const std::string tool = TANDREL_TOOL;
    fs::create_directories(dir_ / "package");
    write_file(path("package/pelvex.py"),
               "def score_vectors(species, vectors):\n    return [0.9] * len(vectors)\n"
               "def threshold(species):\n    return 0.5\n");
    std::string seq;
    for (int i = 0; i < 800; ++i) seq += "ACGT"[(i * 7 + i / 3) % 4];
    write_file(path("latin.fa"), ">chr\xe9 Latin-1\n" + seq + "\n");
    const auto s = run_tool(tool, {"scan", "-s", "2", "--package", path("package"), "--model",
                                   "features", "-o", path("latin"), "--report", path("latin.fa")});
    ASSERT_EQ(s.status, 0) << s.err;
    const auto doc = json::parse(read_file(path("latin.json")), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "not JSON";
    EXPECT_EQ(doc["chromosomes"][0]["name"], "chr\\xe9");
    EXPECT_EQ(read_file(path("latin.bed")).rfind("chr\\xe9\t", 0), 0u);
    EXPECT_TRUE(fs::exists(path("latin.html")));
}

// Chance overlaps: a fixed seed, so exact repeats; a whole-chromosome call always overlaps,
// an origin on a chromosome without calls never; one call's rate near its exact chance.
TEST(ReportRegions, ShuffledCallsOverlapKnownOriginsAtTheirChanceRate) {
    scan_summary summary;
    summary.chromosomes = {
        {"chrA", 1000, 0, 0, 0, 0}, {"chrB", 5000, 0, 0, 0, 0}, {"chrC", 800, 0, 0, 0, 0}};
    const std::vector<known_origin> known = {{0, 450, 460, "a", ""},
                                             {1, 10, 20, "b1", ""},
                                             {1, 4000, 4900, "b2", ""},
                                             {2, 0, 800, "c", ""}};
    // chrA: a 100-bp call starting at one of 901 places overlaps [450, 460) from 109 of
    // them (351..459): 0.121 of the rounds. chrB: a whole-chromosome call.
    const std::vector<called_region> regions = {{0, 0, 100, "ori_1", 9000, 50},
                                                {1, 0, 5000, "ori_2", 8000, 50}};
    const auto c = shuffled_overlaps(regions, known, summary, 4000);
    EXPECT_EQ(c.rounds, 4000);
    // b1 and b2 every time, a in about 0.121 of the rounds, c never.
    EXPECT_NEAR(c.mean, 2.0 + 109.0 / 901.0, 0.015);
    EXPECT_EQ(c.low, 2);
    EXPECT_EQ(c.high, 3);
    const auto again = shuffled_overlaps(regions, known, summary, 4000);
    EXPECT_EQ(again.mean, c.mean);
    // A long origin reaches calls placed well after its start.
    const std::vector<known_origin> one_long = {{1, 0, 4990, "long", ""}};
    const std::vector<called_region> short_call = {{1, 0, 20, "ori_1", 9000, 10}};
    EXPECT_EQ(shuffled_overlaps(short_call, one_long, summary).mean, 1.0);
    EXPECT_EQ(shuffled_overlaps(regions, {}, summary).mean, 0.0);
}

// The page says what the model was trained on and how it validated, and the known origins'
// overlap beside the chance figure and the caution that training origins overlap by
// construction.
TEST_F(ReportFiles, ThePageGivesTheModelsOriginAndTheChanceOverlap) {
    std::string with_provenance = summary_json;
    with_provenance.replace(with_provenance.find("\"warning\""), 0,
                            "\"model_provenance\": [\"trained on: 410 <OriDB> origins\", "
                            "\"held out of training: chrA\", \"validation: AUC 0.874\"], ");
    write_file(path("toy.json"), with_provenance);
    write_file(path("oridb.bed"), "chrA\t150\t160\tARS1\tConfirmed\n");
    report_inputs in = toy_inputs("toy");
    ASSERT_EQ(in.summary.model_provenance.size(), 3u);
    in.known = read_known_origins(path("oridb.bed"), in.summary);
    const std::string page = report_html(in, viewer);
    EXPECT_NE(page.find("<li>trained on: 410 &lt;OriDB&gt; origins</li><li>held out of "
                        "training: chrA</li><li>validation: AUC 0.874</li>"),
              std::string::npos);
    // chrA holds calls of 200 and 50 bp on 1000 bp: [150, 160) is overlapped by chance in
    // 1 - (1 - 160/801) (1 - 59/951) = 0.249 of the shufflings (the fixed seed: 0.247).
    EXPECT_NE(page.find("1 (100.0 %) overlapped by a called region (by chance 0.2, 24.7 %;"),
              std::string::npos)
        << page.substr(page.find("Known origins"), 600);
    EXPECT_NE(page.find("95 % of 1,000 shufflings of the calls along their chromosomes overlap "
                        "0–1)"),
              std::string::npos);
    // chrA was held out of training, chrB was not.
    EXPECT_NE(page.find("overlaps with those are no independent test"), std::string::npos);
    in.summary.model_provenance[1] = "held out of training: chrB, chrA";
    EXPECT_NE(report_html(in, viewer)
                  .find("The scanned chromosomes were held out of the "
                        "model's training, so the overlap is an independent "
                        "test"),
              std::string::npos);
    // A summary without provenance (an earlier scan) shows neither.
    in.summary.model_provenance.clear();
    EXPECT_EQ(report_html(in, viewer).find("no independent test"), std::string::npos);
}

// `tandrel report` as a user runs it.
TEST_F(ReportFiles, CommandWritesThePageOrFailsLeavingNone) {
    const std::string tool = TANDREL_TOOL;
    write_file(path("oridb.bed"), "chrA\t150\t160\tARS1\tConfirmed\n");
    auto r = run_tool(tool, {"report", path("toy"), "--known", path("oridb.bed")});
    ASSERT_EQ(r.status, 0) << r.err;
    // It says where the page went, on standard error as the scan does; -q says nothing.
    EXPECT_EQ(r.err, "tandrel: origin map " + path("toy.html") + "\n");
    EXPECT_EQ(r.out, "");
    const std::string page = read_file(path("toy.html"));
    EXPECT_NE(page.find("ARS1"), std::string::npos);
    EXPECT_NE(page.find("Licence of igv.js"), std::string::npos);
    EXPECT_EQ(page.find("<script src"), std::string::npos);

    // Any of the scan's file names names the scan; -o chooses the page.
    r = run_tool(tool, {"report", path("toy.bed"), "-q", "-o", path("other.html")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(path("other.html")));

    // Known origins none of which lies on a scanned chromosome (Ensembl's "I" against UCSC's
    // "chrA"): no page, both sets of names said.
    fs::remove(path("toy.html"));
    write_file(path("ensembl.bed"), "I\t150\t160\tARS1\nII\t10\t20\tARS2\nI\t300\t310\tARS3\n");
    r = run_tool(tool, {"report", path("toy"), "--known", path("ensembl.bed")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ensembl.bed: its 3 records lie on no scanned chromosome: it "
                         "names I, II where the scan has chrA, chrB (chromosome names must "
                         "match exactly)"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(path("toy.html")));

    fs::remove(path("toy.html"));
    fs::remove(path("toy.bedgraph"));
    r = run_tool(tool, {"report", path("toy")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("toy.bedgraph: cannot be read"), std::string::npos) << r.err;
    write_file(path("toy.bedgraph"), "chrA\t1\t2\n");
    r = run_tool(tool, {"report", path("toy")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("toy.bedgraph:1:"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("toy.html")));
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find("toy.html"), std::string::npos)
            << entry.path();
    }
    r = run_tool(tool, {"report"});
    EXPECT_EQ(r.status, 1);
}

// `tandrel scan --known` writes the map beside its files; a known-origin file that cannot be
// read stops the scan before it starts. The module scores a window by its A/T-only
// trinucleotides, so a planted A/T stretch is the one origin.
TEST_F(ReportFiles, ScanWritesTheMapOfItsOwnFiles) {
    const std::string tool = TANDREL_TOOL;
    fs::create_directories(dir_ / "package");
    write_file(path("package/pelvex.py"), R"(
AT_ONLY = [16 * a + 4 * b + c for a in (1, 3) for b in (1, 3) for c in (1, 3)]

def _p(v):
    return min(1.0, sum(v[i] for i in AT_ONLY) / 1000.0)

def score_vectors(species, vectors):
    return [_p(v) for v in vectors]

def threshold(species):
    return 0.5

def warning(species):
    return ""
)");
    std::string genome(6000, 'G');
    for (std::size_t i = 0; i < genome.size(); ++i) genome[i] = "ACGT"[(i * 7 + i / 3) % 4];
    for (std::size_t i = 3000; i < 3400; ++i) genome[i] = (i * 5 % 7) < 3 ? 'A' : 'T';
    write_file(path("g.fa"), ">chrZ test\n" + genome + "\n");
    write_file(path("known.bed"), "chrZ\t3100\t3300\tARS_Z\tConfirmed\n");

    const std::vector<std::string> base = {
        "scan",     "-s",      "2",  "--package", path("package"), "--model",
        "features", "--quiet", "-o", path("z"),   path("g.fa")};
    auto args = base;
    args.insert(args.end(), {"--known", path("missing.bed")});
    auto r = run_tool(tool, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("missing.bed: cannot be read"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("z.bed")));

    args = base;
    args.insert(args.end(), {"--known", path("known.bed")});
    r = run_tool(tool, args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_file(path("z.html"));
    const json data = json::parse(script_block(page, "map-data"));
    const auto lines = split_lines(read_file(path("z.bed")));
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(data["regions"]["start"].size(), 1u);
    EXPECT_EQ(data["regions"]["start"][0], std::stoll(fields(lines[0])[1]));
    EXPECT_EQ(data["regions"]["known"][0], json::array({0}));
    EXPECT_EQ(data["known"]["name"][0], "ARS_Z");
    EXPECT_EQ(data["chromosomes"][0]["intervals"],
              split_lines(read_file(path("z.bedgraph"))).size());

    // Known origins named as another assembly names them: the scan's files stay, no map.
    fs::remove(path("z.html"));
    write_file(path("ensembl.bed"), "Z\t3100\t3300\tARS_Z\n");
    args = base;
    args.insert(args.end(), {"--known", path("ensembl.bed")});
    r = run_tool(tool, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ensembl.bed: its 1 record lies on no scanned chromosome: it "
                         "names Z where the scan has chrZ (chromosome names must match "
                         "exactly); the scan's files were written, the map was not"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(path("z.narrowPeak")));
    EXPECT_FALSE(fs::exists(path("z.html")));
}
