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

}  // namespace
