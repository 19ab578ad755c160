/*
 * Gives each engine test a scratch folder as its working directory and lets only one such test run
 * per process. SetUp skips before it creates anything if a flag shows that an earlier test has
 * run; otherwise it sets the flag, builds the folder and moves into it. TearDown moves back and
 * deletes it. The file helpers work below that folder, so they need SetUp to have finished.
 */
#include "engine_test_support.hpp"

#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace tandrel::testing {

namespace {
bool& interpreter_used_in_this_process() {
    static bool used = false;
    return used;
}
}  // namespace

void EngineTest::SetUp() {
    if (interpreter_used_in_this_process()) {
        GTEST_SKIP() << "needs a process of its own (one interpreter per process): run it "
                        "through ctest or with --gtest_filter";
    }
    interpreter_used_in_this_process() = true;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name keep tests that run at the same time apart.
    dir_ = fs::temp_directory_path() / ("tandrel-engine-" + std::to_string(::getpid()) + "-" +
                                        info->test_suite_name() + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "package");
    previous_cwd_ = fs::current_path();
    fs::current_path(dir_);
}

void EngineTest::TearDown() {
    // TearDown also runs after a skip, when there is no folder and no earlier directory to return
    // to.
    if (dir_.empty()) return;
    fs::current_path(previous_cwd_);
    fs::remove_all(dir_);
}

void EngineTest::write_module(const std::string& source) const {
    write("package/pelvex.py", source);
}

void EngineTest::copy_module_sources(const fs::path& source_dir) const {
    for (const auto& e : fs::directory_iterator(source_dir / "package")) {
        if (e.path().extension() == ".py")
            fs::copy_file(e.path(), dir_ / "package" / e.path().filename());
    }
}

void EngineTest::write(const fs::path& name, const std::string& text) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good()) << "cannot write " << (dir_ / name);
}

std::string EngineTest::read(const fs::path& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string random_dna(std::size_t length, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(length, 'A');
    // The standard fixes the output of mt19937, so a seed gives the same letters on every
    // platform.
    for (char& c : s) c = "ACGT"[rng() % 4];
    return s;
}

}  // namespace tandrel::testing
