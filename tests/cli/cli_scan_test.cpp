// `tandrel scan`, run as a user runs it, on small synthetic genomes with a predictor module
// written here: its probability is the share of trinucleotides made of A and T only, so
// planted A/T segments are the "origins" and their places are known.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "models/sequence_model.hpp"
#include "run_tool.hpp"
#include "scan_track_check.hpp"

namespace fs = std::filesystem;
using tandrel::testing::check_bed;
using tandrel::testing::check_bedgraph;
using tandrel::testing::check_narrowpeak;
using tandrel::testing::chromosome_sizes;
using tandrel::testing::read_file;
using tandrel::testing::run_tool;
using tandrel::testing::spawn_tool;
using tandrel::testing::split_lines;
using tandrel::testing::tool_result;
using tandrel::testing::wait_tool;
using tandrel::testing::write_file;

namespace {

const std::string tool = TANDREL_TOOL;

// The vocabulary indices of AAA, AAT, ..., TTT (letters ranked G 0, A 1, C 2, T 3).
const char* const at_module = R"(
import time

AT_ONLY = [16 * a + 4 * b + c for a in (1, 3) for b in (1, 3) for c in (1, 3)]

def _p(v):
    return min(1.0, sum(v[i] for i in AT_ONLY) / 1000.0)

def score_vectors(species, vectors):
    return [_p(v) for v in vectors]

def _file(name):
    with open(name) as f:
        lines = f.read().split("\n")[1:551]
    return [float(line.split(",")[1]) for line in lines]

def score_files(species, names):
    return [_p(_file(n)) for n in names]

def p2(name):
    return int(_p(_file(name)) >= 0.5)

def threshold(species):
    return 0.5

def warning(species):
    return "" if species == 2 else "warning: species %d is a stand-in" % species

def describe(species):
    return "A/T trinucleotide share (test model)\nsecond line"
)";

std::string random_dna(std::size_t n, std::mt19937& rng, const char* letters = "ACGT",
                       int count = 4) {
    std::string s(n, 'A');
    for (char& c : s) c = letters[rng() % static_cast<unsigned>(count)];
    return s;
}

struct planted {
    std::string chromosome;
    std::size_t start, length;
};

class CliScan : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tandrel-cli-scan-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "package");
        write_file(path("package/pelvex.py"), at_module);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    tool_result scan(const std::vector<std::string>& args, const std::string& input = "") {
        // The test module is a feature-file model; a given model file replaces it.
        std::vector<std::string> all = {"scan", "--package", path("package")};
        if (std::find(args.begin(), args.end(), "--model-file") == args.end() &&
            std::find(args.begin(), args.end(), "--model") == args.end()) {
            all.insert(all.end(), {"--model", "features"});
        }
        all.insert(all.end(), args.begin(), args.end());
        return run_tool(tool, all, input, dir_.string());
    }

    // Files of the scratch folder other than the inputs and the package.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            const auto name = e.path().filename().string();
            if (name != "package" && name.find(".fa") == std::string::npos &&
                name.find(".py") == std::string::npos) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// Two chromosomes; chrA holds two A/T segments, chrB one, a run of N, a lower-case stretch
// and an IUPAC code.
struct test_genome {
    std::string fasta;
    chromosome_sizes sizes;
    std::vector<planted> origins;
};

test_genome make_genome() {
    std::mt19937 rng(99);
    std::string a = random_dna(30000, rng);
    std::string b = random_dna(12000, rng);
    const std::vector<planted> origins = {
        {"chrA", 5000, 400}, {"chrA", 20000, 400}, {"chrB", 3000, 400}};
    for (const auto& o : origins) {
        std::string& s = o.chromosome == "chrA" ? a : b;
        s.replace(o.start, o.length, random_dna(o.length, rng, "AT", 2));
    }
    for (std::size_t i = 8000; i < 8500; ++i) b[i] = 'N';
    b[10525] = 'R';
    for (std::size_t i = 6000; i < 7000; ++i) b[i] = static_cast<char>(b[i] - 'A' + 'a');
    test_genome g;
    for (const auto& [name, seq] : {std::pair<std::string, std::string&>{"chrA", a}, {"chrB", b}}) {
        g.fasta += ">" + name + " synthetic test chromosome\n";
        for (std::size_t i = 0; i < seq.size(); i += 60) g.fasta += seq.substr(i, 60) + "\n";
    }
    g.sizes = {{"chrA", a.size()}, {"chrB", b.size()}};
    g.origins = origins;
    return g;
}

TEST_F(CliScan, PlantedSegmentsBecomeRankedRegionsInValidTracks) {
    const auto genome = make_genome();
    write_file(path("genome.fa"), genome.fasta);
    const auto r = scan({"-s", "cerevisiae", "--threads", "3", "-o", "out", "genome.fa"});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string bed = read_file(path("out.bed"));
    const std::string peaks = read_file(path("out.narrowPeak"));
    const std::string track = read_file(path("out.bedgraph"));
    for (const auto& problem : check_bed(bed, genome.sizes)) ADD_FAILURE() << "BED: " << problem;
    for (const auto& problem : check_narrowpeak(peaks, genome.sizes)) {
        ADD_FAILURE() << "narrowPeak: " << problem;
    }
    for (const auto& problem : check_bedgraph(track, genome.sizes)) {
        ADD_FAILURE() << "bedGraph: " << problem;
    }
    // One region per segment, holding it, its peak inside it; the BED is the narrowPeak's
    // first six columns.
    const auto lines = split_lines(peaks);
    const auto bed_lines = split_lines(bed);
    ASSERT_EQ(bed_lines.size(), lines.size());
    ASSERT_EQ(lines.size(), genome.origins.size()) << bed;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& o = genome.origins[i];
        char chrom[16];
        std::size_t start = 0, end = 0, offset = 0;
        int score = 0;
        double peak = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%15s %zu %zu ori_%*d %d . %lf -1 -1 %zu", chrom,
                              &start, &end, &score, &peak, &offset),
                  6)
            << lines[i];
        EXPECT_EQ(lines[i].rfind(bed_lines[i] + "\t", 0), 0u) << lines[i];
        EXPECT_EQ(chrom, o.chromosome);
        EXPECT_LE(start, o.start) << lines[i];
        EXPECT_GE(end, o.start + o.length) << lines[i];
        EXPECT_LE(end - start, o.length + 300) << lines[i];
        EXPECT_GE(start + offset, o.start + 150) << lines[i];
        EXPECT_LE(start + offset, o.start + o.length - 150) << lines[i];
        EXPECT_GT(peak, 0.95);
    }
    // The track: no line for the 15 windows over the N run nor the 6 over the R.
    std::size_t chr_b_lines = 0;
    for (const auto& l : split_lines(track)) chr_b_lines += l.rfind("chrB\t", 0) == 0;
    EXPECT_EQ(chr_b_lines, (12000 - 300) / 50 + 1 - 15 - 6);

    // The description parses as JSON and holds the counts.
    write_file(path("check.py"), R"(
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
c = {x["name"]: x for x in d["chromosomes"]}
print(d["program"], d["model"], d["window"], d["step"], d["threshold"], d["species_index"],
      c["chrB"]["windows_skipped"], c["chrB"]["windows_scored"], d["totals"]["regions"],
      d["totals"]["genome_length"], d["model_summary"], d["command"][1], len(d["inputs"]),
      sep="|")
)");
    const auto json = run_tool("/usr/bin/python3", {path("check.py"), path("out.json")});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out, "tandrel|features|300|50|0.5|2|21|" +
                            std::to_string((12000 - 300) / 50 + 1 - 21) +
                            "|3|42000|A/T trinucleotide share (test model)|scan|1\n");

    // The summary goes to standard error; no progress line off a terminal.
    EXPECT_NE(r.err.find("21 skipped"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 regions called"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(outputs(), (std::vector<std::string>{"out.bed", "out.bedgraph", "out.json",
                                                   "out.narrowPeak", "out.sizes"}));
    EXPECT_EQ(read_file(path("out.sizes")), "chrA\t30000\nchrB\t12000\n");

    // --quiet says nothing; the same genome from standard input on one thread gives the same
    // bytes.
    const auto quiet = scan({"-s", "2", "--quiet", "--threads", "1", "-o", "again"}, genome.fasta);
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(read_file(path("again.bed")), bed);
    EXPECT_EQ(read_file(path("again.narrowPeak")), peaks);
    EXPECT_EQ(read_file(path("again.bedgraph")), track);
}

TEST_F(CliScan, ScoresEqualThoseOfPredictOnTheSameWindows) {
    std::mt19937 rng(5);
    std::string seq = random_dna(3000, rng);
    seq.replace(1000, 500, random_dna(500, rng, "AT", 2));
    write_file(path("small.fa"), ">chrS\n" + seq + "\n");
    const auto s = scan({"-s", "2", "--window", "200", "--step", "100", "-o", "s", "small.fa"});
    ASSERT_EQ(s.status, 0) << s.err;
    const auto p = run_tool(tool,
                            {"predict", "-s", "2", "--package", path("package"), "--window", "200",
                             "--step", "100", path("small.fa")},
                            "", dir_.string());
    ASSERT_EQ(p.status, 0) << p.err;
    // predict names window k "chrS:<100k+1>-<100k+200>"; the track gives it [100k+50, +100).
    std::vector<std::string> from_predict;
    for (const auto& line : split_lines(p.out)) {
        std::size_t first = 0, last = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "chrS:%zu-%zu", &first, &last), 2) << line;
        EXPECT_EQ(last - first + 1, 200u) << line;
        EXPECT_EQ((first - 1) % 100, 0u) << line;
        from_predict.push_back("chrS\t" + std::to_string(first - 1 + 50) + "\t" +
                               std::to_string(first - 1 + 150) + "\t" +
                               line.substr(line.rfind(',') + 1));
    }
    EXPECT_EQ(split_lines(read_file(path("s.bedgraph"))), from_predict);
    EXPECT_EQ(from_predict.size(), 29u);
}

// A given sequence model file scores in C++, window by window on many threads; its
// probabilities are those of `tandrel sequence-features --probability` for the same windows.
TEST_F(CliScan, AGivenSequenceModelScoresEveryWindowAsTheModelDefinesIt) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string model = std::string(source) + "/tests/package/fixtures/sequence_model.json";
    std::mt19937 rng(8);
    std::string seq = random_dna(6000, rng);
    // Two ACS-like matches and an A/T stretch, so that some windows score high.
    seq.replace(1500, 22, "TTTTATGTTTTTTTTATGTTTT");
    seq.replace(4000, 300, random_dna(300, rng, "AT", 2));
    write_file(path("seq.fa"), ">chrQ\n" + seq + "\n");
    const auto s = scan({"-s", "2", "--model-file", model, "--threads", "4", "-o", "m", "seq.fa"});
    ASSERT_EQ(s.status, 0) << s.err;
    const auto f = run_tool(tool, {"sequence-features", "--definition", model, "--window", "300",
                                   "--step", "50", "--probability", path("seq.fa")});
    ASSERT_EQ(f.status, 0) << f.err;
    std::vector<std::string> expected;
    const auto rows = split_lines(f.out);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::size_t start = 0, end = 0;
        ASSERT_EQ(std::sscanf(rows[i].c_str(), "chrQ:%zu-%zu", &start, &end), 2) << rows[i];
        char value[16];
        std::snprintf(value, sizeof value, "%.4f",
                      std::stod(rows[i].substr(rows[i].rfind(',') + 1)));
        // Names are 1-based; the track gives the window its central 50 bases, 0-based.
        expected.push_back("chrQ\t" + std::to_string(start - 1 + 125) + "\t" +
                           std::to_string(start - 1 + 175) + "\t" + value);
    }
    EXPECT_EQ(expected.size(), 115u);
    EXPECT_EQ(split_lines(read_file(path("m.bedgraph"))), expected);
    const std::string json = read_file(path("m.json"));
    EXPECT_NE(json.find("\"model\": \"sequence\""), std::string::npos);
    EXPECT_NE(json.find("\"model_summary\": \"test fixture: hand-set weights"), std::string::npos);
    EXPECT_NE(json.find("\"threshold\": 0.6,"), std::string::npos);
    // The fixture has no training data or validation figures to give.
    EXPECT_NE(json.find("\"model_provenance\": [],"), std::string::npos) << json;
    // A model for another species is refused.
    const auto other = scan({"-s", "pombe", "--model-file", model, "-o", "x", "seq.fa"});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(
        other.err.find("a model for Saccharomyces cerevisiae, not for Schizosaccharomyces pombe"),
        std::string::npos)
        << other.err;
}

// A model file with extreme finite numbers makes inf - inf, NaN: every command that
// evaluates the model says so and fails, as the scan does, never printing "nan" as a value.
TEST_F(CliScan, AModelGivingNaNFailsEveryCommand) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    auto model = nlohmann::json::parse(
        read_file(std::string(source) + "/tests/package/fixtures/sequence_model.json"));
    ASSERT_TRUE(model.is_object());
    for (int i = 0; i < 2; ++i) {
        model["transform"]["mean"][i] = -1.0;
        model["transform"]["scale"][i] = 1e-300;
        model["classifier"]["coef"][i] = i == 0 ? 1e308 : -1e308;
    }
    write_file(path("nan.json"), model.dump());
    fs::create_directories(dir_ / "nanpkg" / "models");
    write_file(path("nanpkg/models/s_cerevisiae_sequence.json"), model.dump());
    // The threshold is the model file's own, so that predict evaluates the file itself.
    write_file(path("nanpkg/pelvex.py"),
               "def has_sequence_model(s): return True\n"
               "def sequence_threshold(s): return 0.6\n"
               "def score_sequences(s, seqs, vectors=None): return [0.5] * len(seqs)\n");
    std::mt19937 rng(3);
    write_file(path("seq.fa"), ">chrQ one\n" + random_dna(600, rng) + "\n");
    struct nan_case {
        std::vector<std::string> args;
        int status;
    };
    const nan_case cases[] = {
        {{"sequence-features", "--definition", "nan.json", "--probability", "seq.fa"}, 2},
        {{"sequence-features", "--definition", "nan.json", "--probability", "--window", "300",
          "seq.fa"},
         2},
        {{"predict", "-s", "2", "--package", "nanpkg", "--model", "sequence", "-q", "seq.fa"}, 3},
        {{"scan", "-s", "2", "--model-file", "nan.json", "-o", "nanscan", "seq.fa"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[c.args.size() - 2]);
        const auto r = run_tool(tool, c.args, "", dir_.string());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("not a probability"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("nan"), std::string::npos) << r.out;
    }
}

// Record names holding commas or quotes are CSV fields like any other: every row keeps the
// header's column count.
TEST_F(CliScan, SequenceFeatureRowsQuoteTheirNames) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string model = std::string(source) + "/tests/package/fixtures/sequence_model.json";
    std::mt19937 rng(4);
    write_file(path("names.fa"), ">chr,1 a \"b\"\n" + random_dna(400, rng) + "\n");
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "windows" : "records");
        std::vector<std::string> args = {"sequence-features", "--definition", model};
        if (windows) args.insert(args.end(), {"--window", "300", "--step", "100"});
        args.push_back("names.fa");
        const auto r = run_tool(tool, args, "", dir_.string());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rows = split_lines(r.out);
        ASSERT_EQ(rows.size(), windows ? 3u : 2u);
        EXPECT_EQ(rows[1].substr(0, rows[1].find(',', rows[1].find('"', 1))),
                  windows ? "\"chr,1:1-300\"" : "\"chr,1 a \"\"b\"\"\"");
        const auto commas = [](const std::string& line) {
            std::size_t n = 0;
            bool quoted = false;
            for (const char ch : line) {
                if (ch == '"') quoted = !quoted;
                if (ch == ',' && !quoted) ++n;
            }
            return n;
        };
        EXPECT_EQ(commas(rows[1]), commas(rows[0]));
    }
}

// The shipped sequence model answers the same in the scan (C++, window by window) as in
// predict (the predictor module), to the four decimals both print.
TEST_F(CliScan, TheShippedSequenceModelScoresAsPredictDoes) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string package = std::string(source) + "/package";
    std::mt19937 rng(21);
    std::string seq = random_dna(4000, rng, "AACGTT", 6);  // AT-rich, as yeast DNA
    for (const std::size_t at : {500u, 1900u, 3100u}) seq.replace(at, 11, "TTTTATGTTTT");
    write_file(path("acs.fa"), ">chrA\n" + seq + "\n");
    const auto s = run_tool(tool, {"scan", "-s", "2", "--package", package, "-o", "a", "acs.fa"},
                            "", dir_.string());
    ASSERT_EQ(s.status, 0) << s.err;
    const std::string json = read_file(path("a.json"));
    ASSERT_NE(json.find("\"model\": \"sequence\""), std::string::npos);
    // The run says what the model was trained on and how it validated.
    const auto provenance = json.substr(json.find("\"model_provenance\": [\"trained on: "));
    EXPECT_NE(provenance.find("OriDB"), std::string::npos) << json;
    EXPECT_LT(provenance.find("leave-one-chromosome-out"), provenance.find("\"warning\""));
    EXPECT_LT(provenance.find(": AUC 0."), provenance.find("\"warning\""));
    const auto p = run_tool(tool,
                            {"predict", "-s", "2", "--package", package, "--model", "sequence",
                             "--window", "300", "--step", "50", path("acs.fa")},
                            "", dir_.string());
    ASSERT_EQ(p.status, 0) << p.err;
    std::vector<std::string> from_predict;
    for (const auto& line : split_lines(p.out)) {
        std::size_t first = 0, last = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "chrA:%zu-%zu", &first, &last), 2) << line;
        EXPECT_EQ((first - 1) % 50, 0u) << line;
        from_predict.push_back("chrA\t" + std::to_string(first - 1 + 125) + "\t" +
                               std::to_string(first - 1 + 175) + "\t" +
                               line.substr(line.rfind(',') + 1));
    }
    EXPECT_EQ(from_predict.size(), 75u);
    EXPECT_EQ(split_lines(read_file(path("a.bedgraph"))), from_predict);
}

// Each call of the S. pombe model names its AT island in the JSON: a run of A/T letters inside
// the call that no longer run there beats; a call of the ACS model names its ACS instead.
TEST_F(CliScan, EachCallNamesItsAtIslandOrItsAcs) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string package = std::string(source) + "/package";
    std::mt19937 rng(8);
    std::string seq = random_dna(6000, rng, "ACGT", 4);
    for (const std::size_t at : {1000u, 3500u})
        seq.replace(at, 600, random_dna(600, rng, "AAT", 3));
    write_file(path("g.fa"), ">chrA\n" + seq + "\n");
    const auto s = run_tool(tool,
                            {"scan", "-s", "0", "--package", package, "--threshold", "0.05",
                             "--no-ends", "-o", "sp", "g.fa"},
                            "", dir_.string());
    ASSERT_EQ(s.status, 0) << s.err;
    const auto d = nlohmann::json::parse(read_file(path("sp.json")));
    ASSERT_TRUE(d.contains("regions")) << d.dump();
    ASSERT_FALSE(d["regions"].empty());
    for (const auto& g : d["regions"]) {
        SCOPED_TRACE(g.dump());
        EXPECT_FALSE(g.contains("acs_strand"));
        const std::size_t start = g["start"], end = g["end"];
        const std::size_t from = g["island_start"], to = g["island_end"];
        ASSERT_LE(start, from);
        ASSERT_LT(from, to);
        ASSERT_LE(to, end);
        const std::string island = seq.substr(from, to - from);
        EXPECT_EQ(island.find_first_not_of("AT"), std::string::npos);
        // Maximal and the longest: the letters either side (inside the call) are not A/T,
        // and no longer A/T run lies in the call.
        if (from > start) {
            EXPECT_EQ(std::string("AT").find(seq[from - 1]), std::string::npos);
        }
        if (to < end) {
            EXPECT_EQ(std::string("AT").find(seq[to]), std::string::npos);
        }
        std::size_t longest = 0, run = 0;
        for (std::size_t i = start; i < end; ++i) {
            run = seq[i] == 'A' || seq[i] == 'T' ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        EXPECT_EQ(to - from, longest);
    }
    // S. cerevisiae: the ACS, no island.
    const auto c = run_tool(
        tool, {"scan", "-s", "2", "--package", package, "--threshold", "0.05", "-o", "sc", "g.fa"},
        "", dir_.string());
    ASSERT_EQ(c.status, 0) << c.err;
    const auto e = nlohmann::json::parse(read_file(path("sc.json")));
    ASSERT_TRUE(e.contains("regions"));
    for (const auto& g : e["regions"]) {
        EXPECT_TRUE(g.contains("acs_strand")) << g.dump();
        EXPECT_FALSE(g.contains("island_start")) << g.dump();
    }
}

// Each call of the shipped S. cerevisiae trees names the features that raised its peak
// window most, exactly as the model attributes that window's score; the same trees without
// their inner values (an older file) name none and leave every other file byte for byte.
TEST_F(CliScan, EachCallNamesTheFeaturesThatRaisedItsPeakWindow) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string shipped = std::string(source) + "/package/models/s_cerevisiae_sequence.json";
    const auto model = tandrel::models::sequence_model::load(shipped);
    ASSERT_TRUE(model.explains_scores());
    std::mt19937 rng(12);
    std::string seq = random_dna(20000, rng, "AACGTT", 6);
    for (const std::size_t at : {1500u, 6000u, 9100u, 15000u}) seq.replace(at, 11, "TTTTATGTTTT");
    write_file(path("g.fa"), ">chrA\n" + seq + "\n");
    const auto s =
        scan({"--model-file", shipped, "-s", "2", "--threshold", "0.2", "-o", "new", "g.fa"});
    ASSERT_EQ(s.status, 0) << s.err;
    const auto d = nlohmann::json::parse(read_file(path("new.json")));
    ASSERT_TRUE(d.contains("regions"));
    ASSERT_GE(d["regions"].size(), 4u);
    EXPECT_NE(d.value("top_feature_contributions", "").find("log-odds"), std::string::npos);
    // The peak window of each region, from the narrowPeak's offset of its centre.
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> peak_of;
    for (const auto& line : split_lines(read_file(path("new.narrowPeak")))) {
        std::size_t start = 0, end = 0, peak = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "chrA\t%zu\t%zu\t%*s\t%*d\t.\t%*f\t%*d\t%*f\t%zu",
                              &start, &end, &peak),
                  3)
            << line;
        peak_of[{start, end}] = start + peak - 150;
    }
    for (const auto& g : d["regions"]) {
        SCOPED_TRACE(g.dump());
        const auto found =
            peak_of.find({g["start"].get<std::size_t>(), g["end"].get<std::size_t>()});
        ASSERT_NE(found, peak_of.end());
        const auto want = model.top_raising_inputs(seq, found->second, 300, 3);
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(g["top_features"].size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(g["top_features"][k]["name"], want[k].name);
            EXPECT_EQ(g["top_features"][k]["contribution"].get<double>(), want[k].contribution);
        }
    }
    auto older = nlohmann::json::parse(read_file(shipped));
    for (auto& t : older["classifier"]["trees"]) {
        for (std::size_t i = 0; i < t["value"].size(); ++i) {
            if (t["left"][i].get<int>() >= 0) t["value"][i] = 0.0;
        }
    }
    write_file(path("older.json"), older.dump());
    const auto o = scan(
        {"--model-file", path("older.json"), "-s", "2", "--threshold", "0.2", "-o", "old", "g.fa"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto e = nlohmann::json::parse(read_file(path("old.json")));
    EXPECT_FALSE(e.contains("top_feature_contributions"));
    ASSERT_EQ(e["regions"].size(), d["regions"].size());
    for (const auto& g : e["regions"]) EXPECT_FALSE(g.contains("top_features")) << g.dump();
    for (const char* suffix : {".bed", ".bedgraph", ".narrowPeak", ".sizes"}) {
        EXPECT_EQ(read_file(path(std::string("old") + suffix)),
                  read_file(path(std::string("new") + suffix)))
            << suffix;
    }
}

// The three commands that walk a genome in windows walk the same ones: the same starts, the
// same 1-based names, the same windows skipped for a letter other than A, C, G, T, nothing
// past the last whole window and nothing in a record shorter than one window.
TEST_F(CliScan, EveryCommandWalksTheSameWindowsUnderTheSameNames) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string definition =
        std::string(source) + "/tests/package/fixtures/sequence_model.json";
    const std::string example = std::string(source) + "/examples/chrIII_25001-45000.fa.gz";
    std::mt19937 rng(31);
    std::string gapped = random_dna(2050, rng);
    for (std::size_t i = 700; i < 720; ++i) gapped[i] = 'N';
    gapped[1500] = 'R';
    write_file(path("walk.fa"), ">chrW with gaps\n" + gapped + "\n>chrB\n" + random_dna(260, rng) +
                                    "\n>tiny one\n" + random_dna(120, rng) + "\n");
    struct walk_case {
        std::string fasta;
        std::size_t width, step;
        std::size_t windows, skipped;  ///< windows scored and skipped, worked out by hand
    };
    const walk_case cases[] = {
        // chrW: starts 0..1800 every 100 (19), 600 and 700 over the N, 1400 and 1500 over the
        // R; chrB: one window; tiny: none.
        {path("walk.fa"), 200, 100, 16, 4},
        // chrW: starts 0..1750 every 70 (26), 420..700 over the N (5), 1260..1470 over the R
        // (4); chrB and tiny: none.
        {path("walk.fa"), 300, 70, 17, 9},
        // A step wider than the window: chrW 0..1750 every 250 (8), 1500 over the R; chrB
        // one window; tiny one window of its own length.
        {path("walk.fa"), 120, 250, 9, 1},
        // The 20-kb example: starts 0..19670 every 70, the last 30 bases in no window.
        {example, 300, 70, 282, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fasta + " " + std::to_string(c.width) + "/" + std::to_string(c.step));
        const std::string w = std::to_string(c.width), st = std::to_string(c.step);
        const auto names_of = [](const std::string& text, std::size_t skip_lines) {
            std::vector<std::string> names;
            const auto lines = split_lines(text);
            for (std::size_t i = skip_lines; i < lines.size(); ++i) {
                names.push_back(lines[i].substr(0, lines[i].find(',')));
            }
            return names;
        };
        const auto p = run_tool(tool, {"predict", "-s", "2", "--package", path("package"),
                                       "--window", w, "--step", st, c.fasta});
        ASSERT_EQ(p.status, 0) << p.err;
        const auto f = run_tool(tool, {"sequence-features", "--definition", definition, "--window",
                                       w, "--step", st, c.fasta});
        ASSERT_EQ(f.status, 0) << f.err;
        const auto s = scan({"-s", "2", "--window", w, "--step", st, "-o", "walk", c.fasta});
        ASSERT_EQ(s.status, 0) << s.err;
        // The scan names no window; its track gives each window its central step (or the
        // whole window for a wider step), which places the window. The track is sorted by
        // chromosome name: put its chromosomes back in the genome's order.
        const std::size_t span = std::min(c.step, c.width);
        std::map<std::string, std::vector<std::string>> scan_windows;
        for (const auto& line : split_lines(read_file(path("walk.bedgraph")))) {
            char chrom[64];
            std::size_t first = 0, end = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%63s %zu %zu", chrom, &first, &end), 3) << line;
            ASSERT_EQ(end - first, span) << line;
            const std::size_t start = first - (c.width - span) / 2;
            scan_windows[chrom].push_back(std::string(chrom) + ":" + std::to_string(start + 1) +
                                          "-" + std::to_string(start + c.width));
        }
        const auto from_predict = names_of(p.out, 0);
        std::vector<std::string> from_scan;
        for (const auto& name : from_predict) {
            auto& mine = scan_windows[name.substr(0, name.find(':'))];
            from_scan.insert(from_scan.end(), mine.begin(), mine.end());
            mine.clear();
        }
        EXPECT_EQ(from_predict.size(), c.windows);
        EXPECT_EQ(names_of(f.out, 1), from_predict);
        EXPECT_EQ(from_scan, from_predict);
        const std::string n = std::to_string(c.windows), k = std::to_string(c.skipped);
        EXPECT_NE(p.err.find(n + " windows predicted, " + k + " skipped"), std::string::npos)
            << p.err;
        EXPECT_NE(s.err.find(n + " windows scored, " + k + " skipped"), std::string::npos) << s.err;
        if (c.skipped > 0) {
            EXPECT_NE(f.err.find(k + " windows skipped"), std::string::npos) << f.err;
        } else {
            EXPECT_EQ(f.err, "");
        }
    }
}

// A model's warning is text from a file or a module anyone can write: it reaches the
// terminal as one line with its control characters escaped, from scan as from predict.
TEST_F(CliScan, AModelsWarningReachesTheTerminalEscaped) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::string model =
        read_file(std::string(source) + "/tests/package/fixtures/sequence_model.json");
    const auto set = [&model](const std::string& from, const std::string& to) {
        const auto at = model.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        model.replace(at, from.size(), to);
    };
    set("\"validated\": true", "\"validated\": false");
    set("\"warning\": \"\"", "\"warning\": \"warning: \\u001b[31mnot validated\\r, over\"");
    write_file(path("warned.json"), model);
    std::string module = at_module;
    const std::string plain = "\"warning: species %d is a stand-in\" % species";
    module.replace(module.find(plain), plain.size(),
                   "\"\\x1b]0;title\\x07stand-in\\rover\\nline\"");
    write_file(path("package/pelvex.py"), module);
    std::mt19937 rng(3);
    write_file(path("g.fa"), ">chrG\n" + random_dna(1000, rng) + "\n");
    struct warning_case {
        const char* what;
        std::vector<std::string> args;
        std::string line;
    };
    const warning_case cases[] = {
        {"scan, a sequence model file",
         {"scan", "-s", "2", "--model-file", path("warned.json"), "-o", "w", "g.fa"},
         "tandrel: warning: \\x1b[31mnot validated\\r, over\n"},
        {"scan, the module's warning",
         {"scan", "-s", "1", "--package", path("package"), "--model", "features", "-o", "w",
          "g.fa"},
         "tandrel: warning: \\x1b]0;title\\x07stand-in\\rover line\n"},
        {"predict, the module's warning",
         {"predict", "-s", "1", "--package", path("package"), "--window", "300", "g.fa"},
         "tandrel: warning: \\x1b]0;title\\x07stand-in\\rover line\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = run_tool(tool, c.args, "", dir_.string());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\a'), std::string::npos) << r.err;
    }
}

// Files come sorted as `LC_ALL=C sort -k1,1 -k2,2n` leaves them (chrIX before chrV), the
// order bedtools -sorted, bedToBigBed and bedGraphToBigWig need, whatever the FASTA order;
// the sizes file lists the chromosomes in that order too.
TEST_F(CliScan, FilesAreSortedAsSortSortsThem) {
    std::mt19937 rng(17);
    std::string fasta;
    chromosome_sizes sizes;
    for (const char* name : {"chrV", "chrIX", "chrI", "chrII", "chrX", "chrM"}) {
        std::string seq = random_dna(6000, rng);
        seq.replace(1000, 400, random_dna(400, rng, "AT", 2));
        seq.replace(4000, 400, random_dna(400, rng, "AT", 2));
        fasta += std::string(">") + name + "\n" + seq + "\n";
        sizes.emplace_back(name, seq.size());
    }
    write_file(path("g.fa"), fasta);
    const auto r = scan({"-s", "2", "-o", "g", "g.fa"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* suffix : {".bed", ".narrowPeak", ".bedgraph", ".sizes"}) {
        const std::string file = path(std::string("g") + suffix);
        const auto sorted = run_tool("/bin/sh", {"-c", "LC_ALL=C sort -k1,1 -k2,2n \"$0\"", file});
        ASSERT_EQ(sorted.status, 0) << sorted.err;
        EXPECT_EQ(read_file(file), sorted.out) << suffix;
        EXPECT_FALSE(sorted.out.empty()) << suffix;
    }
    EXPECT_EQ(read_file(path("g.sizes")),
              "chrI\t6000\nchrII\t6000\nchrIX\t6000\nchrM\t6000\nchrV\t6000\nchrX\t6000\n");
    EXPECT_EQ(split_lines(read_file(path("g.narrowPeak"))).size(), 12u);
    for (const auto& problem : check_narrowpeak(read_file(path("g.narrowPeak")), sizes)) {
        ADD_FAILURE() << "narrowPeak: " << problem;
    }
    // The JSON keeps the genome's record order.
    const std::string json = read_file(path("g.json"));
    EXPECT_LT(json.find("\"name\": \"chrV\""), json.find("\"name\": \"chrIX\""));

    // The map reads the sorted files and lists the chromosomes in the genome's order.
    const auto map = run_tool(tool, {"report", path("g")}, "", dir_.string());
    ASSERT_EQ(map.status, 0) << map.err;
    EXPECT_TRUE(fs::exists(path("g.html")));

    // `-o -`: the narrowPeak on standard output, no file; the same bytes.
    const auto piped = scan({"-s", "2", "-q", "-o", "-", "g.fa"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out, read_file(path("g.narrowPeak")));
    EXPECT_FALSE(fs::exists(path("-.bed")));
    EXPECT_FALSE(fs::exists(path("-.narrowPeak")));
}

TEST_F(CliScan, MistakesEndWithAClearMessageAndNoOutput) {
    write_file(path("short.fa"), ">chrS one\n" + std::string(200, 'A') + "\n>chrT\nACGT\n");
    write_file(path("empty.fa"), "");
    write_file(path("twice.fa"),
               ">chrI a\n" + std::string(400, 'C') + "\n>chrI b\n" + std::string(400, 'C') + "\n");
    write_file(path("good.fa"), ">chrG\n" + std::string(400, 'C') + "\n");
    write_file(path("noname.fa"), "> chrG\n" + std::string(400, 'C') + "\n");
    struct failure {
        const char* what;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const failure cases[] = {
        {"missing genome", {"-s", "2", "none.fa"}, 2, "none.fa: cannot open"},
        {"empty genome", {"-s", "2", "empty.fa"}, 2, "empty.fa: no FASTA record"},
        {"window longer than every record",
         {"-s", "2", "short.fa"},
         2,
         "no record is as long as the window of 300 bases (the longest, 'chrS', has 200)"},
        {"step 0", {"-s", "2", "--step", "0", "good.fa"}, 1, "--step"},
        {"window below 55", {"-s", "2", "--window", "40", "good.fa"}, 1, "--window"},
        {"unknown species", {"-s", "drosophila", "good.fa"}, 1, "drosophila"},
        {"a chromosome name twice",
         {"-s", "2", "twice.fa"},
         2,
         "record 'chrI b': chromosome name 'chrI' (the header's first word) was used by an "
         "earlier record"},
        {"a missing model file",
         {"-s", "2", "--model-file", "none.json", "good.fa"},
         2,
         "none.json"},
        {"a threshold above 1", {"-s", "2", "--threshold", "1.5", "good.fa"}, 1, "--threshold"},
        {"a gzip name for the prefix",
         {"-s", "2", "-o", "calls.gz", "good.fa"},
         1,
         "-o calls.gz: the scan writes several files under one prefix, none compressed; give a "
         "prefix such as -o calls"},
        {"the map with standard output",
         {"-s", "2", "-o", "-", "--report", "good.fa"},
         1,
         "-o - writes only the narrowPeak to standard output"},
    };
    for (const auto& c : cases) {
        auto args = c.args;
        if (std::find(args.begin(), args.end(), "-o") == args.end())
            args.insert(args.end() - 1, {"-o", "out"});
        const auto r = scan(args);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(outputs().empty()) << c.what;
    }

    // A predictor that fails: exit 3, the module's error named, nothing written.
    write_file(path("package/pelvex.py"), std::string(at_module) +
                                              "\ndef score_vectors(species, vectors):\n"
                                              "    raise ValueError('model file damaged')\n");
    const auto r = scan({"-s", "2", "-o", "out", "good.fa"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find("ValueError: model file damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("chromosome 'chrG'"), std::string::npos) << r.err;
    EXPECT_TRUE(outputs().empty());
}

// A known BED that cannot be read fails the scan before any window is scored, not after a
// whole genome's work.
TEST_F(CliScan, AFaultyKnownBedFailsBeforeTheScan) {
    std::string module = at_module;
    module +=
        "\n_score = score_vectors\ndef score_vectors(species, vectors):\n"
        "    open(r'";
    module += path("scored");
    module += "', 'w').close()\n    return _score(species, vectors)\n";
    write_file(path("package/pelvex.py"), module);
    write_file(path("good.fa"), ">chrG\n" + std::string(400, 'C') + "\n");
    const std::pair<std::string, std::string> cases[] = {
        {"chrG\t10\n", "known.bed:1: expected at least 3 tab-separated columns"},
        {"chrG\t10\tend\n", "known.bed:1: end 'end' is not a whole number"},
    };
    for (const auto& [bed, message] : cases) {
        SCOPED_TRACE(bed);
        write_file(path("known.bed"), bed);
        const auto r = scan({"-s", "2", "-o", "out", "--known", "known.bed", "good.fa"});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("scored"))) << "the scan ran first";
        EXPECT_EQ(outputs(), std::vector<std::string>{"known.bed"});
    }
}

// Concurrent scans on one prefix must not mix their files: a scan puts its set in place
// only while it holds its folder's lock, and waits for it while another process has it.
TEST_F(CliScan, AScanPutsItsFilesInPlaceUnderTheFolderLock) {
    write_file(path("good.fa"), ">chrG\n" + std::string(400, 'C') + "\n");
    const int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    auto child = spawn_tool(tool,
                            {"scan", "--package", path("package"), "--model", "features", "-s", "2",
                             "-q", "-o", "out", "good.fa"},
                            dir_.string());
    bool waiting = false;
    for (int i = 0; i < 1500 && !waiting; ++i) {
        waiting = read_file("/proc/" + std::to_string(child.pid) + "/wchan").find("lock") !=
                  std::string::npos;
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(waiting) << "the scan did not wait for the lock";
    for (const char* name : {"out.bed", "out.bedgraph", "out.json"}) {
        EXPECT_FALSE(fs::exists(path(name))) << name << " in place without the lock";
    }
    ::flock(folder, LOCK_UN);
    ::close(folder);
    std::string err;
    EXPECT_EQ(wait_tool(child, 60, nullptr, &err), 0) << err;
    for (const char* name : {"out.bed", "out.bedgraph", "out.json"}) {
        EXPECT_TRUE(fs::exists(path(name))) << name;
    }
}

TEST_F(CliScan, AnInterruptedScanLeavesNoOutput) {
    // Each batch of vectors takes a while; the signal arrives during the first.
    write_file(path("package/pelvex.py"), std::string(at_module) +
                                              "\n_score = score_vectors\n"
                                              "def score_vectors(species, vectors):\n"
                                              "    open(r'" +
                                              path("started") +
                                              "', 'w').close()\n"
                                              "    time.sleep(0.3)\n"
                                              "    return _score(species, vectors)\n");
    std::mt19937 rng(3);
    write_file(path("big.fa"), ">chrBig\n" + random_dna(2000000, rng) + "\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        const std::string package = path("package");
        ::execl(tool.c_str(), tool.c_str(), "scan", "-s", "2", "--package", package.c_str(),
                "--model", "features", "--threads", "2", "-o", "out", "big.fa",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 400 && !fs::exists(path("started")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(fs::exists(path("started"))) << "the predictor was never called";
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGINT);
    fs::remove(path("started"));
    EXPECT_TRUE(outputs().empty());
}

}  // namespace
