// The sequence model in C++: loading and refusing files, the composition block, where a
// species' model file is found. (That it gives the same probability as pelvex is shown by
// tests/package/test_sequence_model.py on a table of windows.)
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "models/sequence_model.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using tandrel::models::model_error;
using tandrel::models::sequence_model;
using tandrel::testing::read_bytes;
using tandrel::testing::temp_dir;
using tandrel::testing::write_bytes;

namespace {

fs::path fixture() {
    const char* dir = std::getenv("TANDREL_SOURCE_DIR");
    return fs::path(dir ? dir : TANDREL_SOURCE_DIR_DEFAULT) / "tests" / "package" / "fixtures" /
           "sequence_model.json";
}

const std::string window = "GCGCATTTATGTTTAGTAGTTTTTTTTTTTTGCGCGCGCGCGCGCGCGCGCGCGCGCAAT";

TEST(SequenceModel, LoadsTheFixtureAndScoresWindowsOnly) {
    const auto m = sequence_model::load(fixture());
    EXPECT_EQ(m.species_index(), 2);
    EXPECT_EQ(m.window_length(), 300);
    EXPECT_GT(m.threshold(), 0.0);
    EXPECT_FALSE(m.summary().empty());
    const double p = m.probability(window);
    EXPECT_GT(p, 0.0);
    EXPECT_LT(p, 1.0);
    EXPECT_THROW(m.probability("ACGN" + window), std::invalid_argument);
}

TEST(SequenceModel, RefusesFilesNamingThemAndWhy) {
    temp_dir tmp;
    const std::string good = read_bytes(fixture());
    struct bad_case {
        const char* what;
        std::string text;
        const char* expect;
    };
    auto edit = [&](auto fn) {
        auto d = nlohmann::json::parse(good);
        fn(d);
        return d.dump();
    };
    const std::vector<bad_case> cases = {
        {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "nested"},
        {"not JSON", "{\"format_version\": 2,", "not valid JSON"},
        {"feature-file version", edit([](auto& d) { d["format_version"] = 1; }), "format_version"},
        {"other feature names", edit([](auto& d) { d["features"]["names"][0] = "x"; }), "names"},
        {"short coefficients", edit([](auto& d) { d["classifier"]["coef"].erase(0); }), "coef"},
        {"non-positive scale", edit([](auto& d) { d["transform"]["scale"][2] = -1.0; }), "scale"},
        {"bad core letter", edit([](auto& d) { d["features"]["acs_core"] = "WTTTAZ"; }), "IUPAC"},
        {"threshold 0", edit([](auto& d) { d["threshold"] = 0.0; }), "threshold"},
        {"composition values", edit([](auto& d) {
             d["composition"] = {{"transform", "log1p"}};
         }),
         "composition must be null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = tmp / "model.json";
        write_bytes(path, c.text);
        try {
            (void)sequence_model::load(path);
            ADD_FAILURE() << "accepted";
        } catch (const model_error& e) {
            EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW((void)sequence_model::load(tmp / "missing.json"), model_error);
    EXPECT_THROW((void)sequence_model::load(tmp.path()), model_error);  // a folder
}

TEST(SequenceModel, FileOfASpeciesIsFoundOnlyWhenPresent) {
    temp_dir tmp;
    fs::create_directories(tmp / "models");
    write_bytes(tmp.path() / "models" / "s_cerevisiae_sequence.json", "{}");
    fs::create_directories(tmp.path() / "models" / "k_lactis_sequence.json");  // not a file
    const std::string dir = tmp.path().string();
    EXPECT_EQ(tandrel::models::sequence_model_file(dir, 2),
              tmp.path() / "models" / "s_cerevisiae_sequence.json");
    EXPECT_FALSE(tandrel::models::sequence_model_file(dir, 1));
    EXPECT_FALSE(tandrel::models::sequence_model_file(dir, 0));
    EXPECT_FALSE(tandrel::models::sequence_model_file(dir, 4));
    EXPECT_FALSE(tandrel::models::sequence_model_file(dir, -1));
}

}  // namespace
