// The whole scan as a library call, with a sequence model file (no interpreter): the three
// files appear complete, an interruption asked for through the callback leaves none, and a
// fault of the input is a command failure naming the record.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "base/command_failure.hpp"
#include "models/scan_model.hpp"
#include "scan/genome_scan.hpp"
#include "scan/scan_output.hpp"
#include "scan/scan_run.hpp"

namespace fs = std::filesystem;

namespace {

struct interrupted : std::runtime_error {
    interrupted() : std::runtime_error("interrupted") {}
};

class ScanRun : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tandrel-scan-run-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::mt19937 rng(9);
        std::string seq(3000, 'A');
        for (char& c : seq) c = "ACGT"[rng() % 4];
        std::ofstream(path("g.fa")) << ">chrR a test\n" << seq << "\n>chrS\n" << seq << "\n";
        const char* source = std::getenv("TANDREL_SOURCE_DIR");
        ASSERT_NE(source, nullptr);
        request_.species = 2;
        request_.inputs = {path("g.fa")};
        request_.prefix = path("out");
        request_.model_file = std::string(source) + "/tests/package/fixtures/sequence_model.json";
        request_.quiet = true;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::size_t files() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {}));
    }

    fs::path dir_;
    tandrel::scan::scan_request request_;
};

TEST_F(ScanRun, WritesTheFilesOrNoneWhenInterrupted) {
    int calls = 0;
    tandrel::scan::run_scan(request_, [&] { ++calls; });
    EXPECT_GT(calls, 2);  // between chromosomes and batches
    for (const char* suffix : {".bedgraph", ".bed", ".json"}) {
        EXPECT_TRUE(fs::is_regular_file(path("out") + suffix)) << suffix;
    }
    std::ifstream track(path("out.bedgraph"));
    std::stringstream text;
    text << track.rdbuf();
    EXPECT_EQ(text.str().rfind("chrR\t125\t175\t", 0), 0u) << text.str().substr(0, 40);

    // Stopped at the second chromosome: nothing under a final name, nothing left over.
    fs::remove_all(dir_ / "out.bedgraph");
    fs::remove_all(dir_ / "out.bed");
    fs::remove_all(dir_ / "out.json");
    const std::size_t before = files();
    int seen = 0;
    EXPECT_THROW(tandrel::scan::run_scan(request_,
                                         [&] {
                                             if (++seen == calls - 1) throw interrupted();
                                         }),
                 interrupted);
    EXPECT_EQ(files(), before);
}

TEST_F(ScanRun, AFaultOfTheInputIsACommandFailure) {
    std::ofstream(path("g.fa"), std::ios::app) << ">chrR again\nACGT\n";
    try {
        tandrel::scan::run_scan(request_, [] {});
        FAIL() << "no failure";
    } catch (const tandrel::command_failure& e) {
        EXPECT_EQ(e.status(), tandrel::exit_bad_input);
        EXPECT_NE(std::string(e.what()).find("chromosome name 'chrR'"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(path("out.bed")));
    EXPECT_EQ(tandrel::scan::default_prefix({"/data/R64.fa.gz"}), "R64");
    EXPECT_EQ(tandrel::scan::default_prefix({}), "scan");
}

// A chromosome longer than the pieces it is read in, with a run of N across a piece's end,
// scores as the whole record does under a model that reads each window's context and its
// place on the chromosome; a bad letter far into it is named at its position.
TEST_F(ScanRun, AChromosomeReadInPiecesScoresAsTheWholeRecord) {
    const char* source = std::getenv("TANDREL_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    const std::string model_file =
        std::string(source) + "/tests/package/fixtures/tree_context_model.json";
    std::mt19937 rng(3);
    std::string seq(2'300'000, 'A');
    for (char& c : seq) c = "ACGT"[rng() % 4];
    seq.replace((std::size_t{1} << 20) - 100, 700, std::string(700, 'N'));
    {
        std::ofstream out(path("long.fa"));
        out << ">chrL\n";
        for (std::size_t i = 0; i < seq.size(); i += 80) out << seq.substr(i, 80) << "\n";
    }
    request_.species = 0;
    request_.inputs = {path("long.fa")};
    request_.model_file = model_file;
    tandrel::scan::run_scan(request_, [] {});

    const auto model = tandrel::models::load_scan_model(0, "", model_file, "", 300);
    tandrel::scan::scan_settings settings;
    settings.grid = {300, 50};
    tandrel::scan::scan_timing timing;
    std::vector<double> whole;
    bool ends = false;
    tandrel::scan::genome_scanner scanner(
        settings, model.scorer, timing,
        [&](const tandrel::scan::scanned_chromosome& c, std::vector<double>& p) {
            ends = c.chromosome_ends;
            whole = std::move(p);
        });
    scanner.add(seq);
    scanner.finish();
    EXPECT_TRUE(ends);  // long enough to be a chromosome
    std::string expected;
    tandrel::scan::append_bedgraph(expected, "chrL", whole, settings.grid);
    std::ifstream track(path("out.bedgraph"));
    std::stringstream text;
    text << track.rdbuf();
    EXPECT_EQ(text.str(), expected);

    seq[2'200'000] = '*';
    {
        std::ofstream out(path("long.fa"));
        out << ">chrL\n" << seq << "\n";
    }
    try {
        tandrel::scan::run_scan(request_, [] {});
        FAIL() << "no failure";
    } catch (const tandrel::command_failure& e) {
        EXPECT_EQ(e.status(), tandrel::exit_bad_input);
        EXPECT_EQ(std::string(e.what()),
                  path("long.fa") + ": record 'chrL': illegal character '*' at position 2200001");
    }
}

}  // namespace
