// The shipped predictor module inside the real embedded interpreter: p0..p3 on feature files
// written by the engine's own `run`, and a broken model file failing only its own species.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "engine_test_support.hpp"

namespace fs = std::filesystem;
using tandrel::testing::recording_progress;

namespace {

// The environment variable wins over the compiled-in default. It is tested for null first because
// a path cannot be built from a null pointer.
const fs::path source_dir = std::getenv("TANDREL_SOURCE_DIR") ? std::getenv("TANDREL_SOURCE_DIR")
                                                              : TANDREL_SOURCE_DIR_DEFAULT;

// The sequence of the first record of the held-out fixture whose name starts with `prefix`.
std::string fixture_sequence(const std::string& prefix) {
    // A file that cannot be opened yields no lines, so the result is an empty string, which SetUp
    // turns into a failure.
    std::ifstream in(source_dir / "tests/package/fixtures/scer_chrI_heldout.fa");
    std::string line, seq;
    bool taking = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '>') {
            if (taking) break;
            // Position 1 skips the '>', so "random_" matches a header starting ">random_"; the
            // next header after a match ends the loop, leaving later matches unread.
            taking = line.compare(1, prefix.size(), prefix) == 0;
        } else if (taking) {
            seq += line;
        }
    }
    return seq;
}

class ShippedPackage : public tandrel::testing::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be checked
        // again here.
        if (IsSkipped()) return;
        copy_module_sources(source_dir);
        // The destination is relative to the working directory. BrokenModel overwrites and deletes
        // files there, so it must not be the source tree.
        fs::copy(source_dir / "package/models", "package/models", fs::copy_options::recursive);
        // A held-out origin (ARS104, chromosome I) and a random chrI background window.
        batch_ = {fixture_sequence("origin_ARS104"), fixture_sequence("random_")};
        ASSERT_FALSE(batch_[0].empty());
        ASSERT_FALSE(batch_[1].empty());
    }
    std::vector<std::string> batch_;
};

TEST_F(ShippedPackage, EverySpeciesCallsTheOriginAndNotTheBackground) {
    API::api engine;
    ASSERT_TRUE(engine.predictor_loaded()) << engine.last_error();
    engine.start(2, batch_);
    for (int species = 0; species < 4; ++species) {
        recording_progress p(50);
        const auto labels = engine.pse_api(species, p);
        ASSERT_TRUE(labels.has_value()) << species << ": " << engine.last_error();
        // Labels follow the order of batch_: 1 for the origin, 0 for the background.
        EXPECT_EQ(*labels, (std::vector<std::int32_t>{1, 0})) << "species " << species;
        const auto prob = engine.probabilities(species);
        ASSERT_TRUE(prob.has_value()) << engine.last_error();
        EXPECT_GT((*prob)[0], (*prob)[1]);
    }
    // An empty optional never equals a string, so species 2 must return a text that is present but
    // empty.
    EXPECT_EQ(engine.module_text("warning", 2), std::string());
    const auto warning = engine.module_text("warning", 3);
    ASSERT_TRUE(warning.has_value());
    EXPECT_NE(warning->find("Pichia pastoris"), std::string::npos) << *warning;
    const auto description = engine.module_text("describe", 2);
    ASSERT_TRUE(description.has_value());
    EXPECT_NE(description->find("leave-one-chromosome-out"), std::string::npos);
}

struct broken_model {
    const char* file;
    int species;
    const char* content;  // nullptr: the file is removed
};

class BrokenModel : public ShippedPackage, public ::testing::WithParamInterface<broken_model> {};

TEST_P(BrokenModel, FailsItsOwnSpeciesOnly) {
    const auto& c = GetParam();
    const fs::path model = fs::path("package/models") / c.file;
    // The cases cover JSON cut off midway, a missing file, and valid JSON that is an array.
    if (c.content) {
        std::ofstream(model, std::ios::binary | std::ios::trunc) << c.content;
    } else {
        fs::remove(model);
    }
    // The engine is built after the damage, and the predictor must still load; the error is
    // expected only from pse_api.
    API::api engine;
    ASSERT_TRUE(engine.predictor_loaded()) << engine.last_error();
    engine.start(2, batch_);
    recording_progress p(50);
    EXPECT_FALSE(engine.pse_api(c.species, p).has_value());
    EXPECT_NE(engine.last_error().find(c.file), std::string::npos) << engine.last_error();
    // Picks a species whose file is intact: 0 when 2 is broken, otherwise 2.
    const int other = c.species == 2 ? 0 : 2;
    // The same engine and batch are reused, so the earlier failure must not spoil later calls.
    const auto labels = engine.pse_api(other, p);
    ASSERT_TRUE(labels.has_value()) << engine.last_error();
    EXPECT_EQ(*labels, (std::vector<std::int32_t>{1, 0}));
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenModel,
                         ::testing::Values(broken_model{"s_cerevisiae.json", 2, "{\"format_"},
                                           broken_model{"k_lactis.json", 1, nullptr},
                                           broken_model{"p_pastoris.json", 3, "[]"}),
                         [](const ::testing::TestParamInfo<broken_model>& param_info) {
                             // Test names must be unique and cannot contain the dot of a file
                             // name, so a second case for the same species would need another
                             // suffix.
                             return "species" + std::to_string(param_info.param.species);
                         });

}  // namespace
