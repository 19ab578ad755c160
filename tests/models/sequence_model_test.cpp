// The sequence model in C++: loading and refusing files, the composition block, where a
// species' model file is found. (That it gives the same probability as pelvex is shown by
// tests/package/test_sequence_model.py on a table of windows.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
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

fs::path fixture(const char* name = "sequence_model.json") {
    const char* dir = std::getenv("TANDREL_SOURCE_DIR");
    return fs::path(dir ? dir : TANDREL_SOURCE_DIR_DEFAULT) / "tests" / "package" / "fixtures" /
           name;
}

double logit(double p) {
    return std::log(p / (1.0 - p));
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

TEST(SequenceModel, TreesReadTheContextAndLowerWindowsNearChromosomeEnds) {
    const auto m = sequence_model::load(fixture("tree_context_model.json"));
    EXPECT_EQ(m.context_flank(), 200u);
    ASSERT_TRUE(m.end_rule().has_value());
    const std::string gc(300, 'G'), at = [] {
        std::string s;
        for (int i = 0; i < 150; ++i) s += "AT";
        return s;
    }();
    const std::string rec = gc + at + gc;
    const double a = 1.1, b = -0.2;  // the fixture's calibration
    const auto calibrated = [&](double s) { return 1.0 / (1.0 + std::exp(-(a * s + b))); };
    // Alone, the A/T window is its own context (1.0 + 0.375 + 0.45); inside G/C its context
    // is mostly G/C (0.25 + 0.375 + 0.1). Leaves are added to the baseline in tree order.
    EXPECT_EQ(m.probability(at), calibrated(-0.2 + 1.0 + 0.375 + 0.45));
    EXPECT_EQ(m.probability_in_record(rec, 300, 300, false), calibrated(-0.2 + 0.25 + 0.375 + 0.1));
    // Centre 450 of a 900-base record: 450 from either end, not within 500 of one.
    const std::string longer = gc + gc + at + gc + gc;
    for (const std::size_t start : {std::size_t{0}, std::size_t{349}, std::size_t{350},
                                    std::size_t{600}, std::size_t{1200}}) {
        SCOPED_TRACE(start);
        const std::size_t centre = start + 150;
        const bool near = std::min(centre, longer.size() - centre) < 500;
        const double plain = m.probability_in_record(longer, start, 300, false);
        const double ends = m.probability_in_record(longer, start, 300, true);
        if (near) {
            EXPECT_NEAR(logit(ends), logit(plain) - a * 1.5, 1e-9);
        } else {
            EXPECT_EQ(ends, plain);
        }
    }
    EXPECT_THROW(m.probability_in_record(rec, 700, 300, false), std::invalid_argument);
}

TEST(SequenceModel, ExpectedPrecisionStepsDownTheValidatedRanking) {
    temp_dir tmp;
    auto doc = nlohmann::json::parse(read_bytes(fixture("tree_context_model.json")));
    EXPECT_EQ(sequence_model::load(fixture("tree_context_model.json")).expected_precision(0.9),
              -1.0);
    doc["rank_precision"] = {{"peak", {0.9, 0.8, 0.5}}, {"precision", {1.0, 0.75, 0.5}}};
    write_bytes(tmp / "m.json", doc.dump());
    const auto m = sequence_model::load(tmp / "m.json");
    // Each peak takes the first tabulated rank whose peak is not above it.
    const std::vector<std::pair<double, double>> cases = {{0.99, 1.0}, {0.9, 1.0}, {0.85, 0.75},
                                                          {0.8, 0.75}, {0.6, 0.5}, {0.1, 0.5}};
    for (const auto& [peak, want] : cases) EXPECT_EQ(m.expected_precision(peak), want) << peak;
    doc["rank_precision"]["peak"] = {0.5, 0.8, 0.9};  // not from the highest down
    write_bytes(tmp / "m.json", doc.dump());
    EXPECT_THROW((void)sequence_model::load(tmp / "m.json"), model_error);
}

TEST(SequenceModel, BestAcsMatchIsTheOnePwmBestScores) {
    const auto m = sequence_model::load(fixture());
    const auto& d = m.definition();
    const auto rc = [](std::string s) {
        std::string out(s.rbegin(), s.rend());
        for (char& c : out) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'C' ? 'G' : 'C';
        return out;
    };
    const std::string core = "ATTTATGTTTA";
    std::string gc;
    for (int i = 0; i < 60; ++i) gc += "GC";
    const std::string fwd = gc + core + "AAGT" + gc;
    for (const auto& [seq, reverse] :
         std::vector<std::pair<std::string, bool>>{{fwd, false}, {rc(fwd), true}}) {
        SCOPED_TRACE(reverse);
        const auto best = tandrel::best_acs_match(seq, d);
        ASSERT_TRUE(best.has_value());
        EXPECT_EQ(best->reverse, reverse);
        EXPECT_EQ(best->width, d.pwm.size());
        EXPECT_EQ(best->score, tandrel::sequence_features(seq, d)[0]);  // pwm_best
        // The match covers the core, on whichever strand it lies.
        EXPECT_LE(best->start, reverse ? seq.size() - 120 - core.size() : std::size_t{120});
        EXPECT_GE(best->start + best->width, reverse ? seq.size() - 120 : 120 + core.size());
    }
    EXPECT_FALSE(tandrel::best_acs_match("ACGN" + fwd, d).has_value());
    EXPECT_FALSE(tandrel::best_acs_match("ACGT", d).has_value());
}

TEST(SequenceModel, ChromosomeEndsAreTelomericOrChromosomeSized) {
    std::string body;
    unsigned x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        body += "ACGT"[(x >> 16) & 3u];
    }
    const std::string telomere = "CCCACACACCCACACCACACCCACACACC";
    const std::string g_rich = "GGTGTGTGGGTGTGGTGTGGGTGTGTGGG";
    const tandrel::models::chromosome_end_rule rule{500, 1.5, 100000};
    struct end_case {
        const char* what;
        std::string record;
        bool expect;
    };
    std::string sized;
    for (int i = 0; i < 20; ++i) sized += body;
    const std::vector<end_case> cases = {
        {"telomeric repeat at the left end", telomere + body, true},
        {"telomeric repeat at the right end", body + g_rich, true},
        {"repeat 900 bases in", body.substr(0, 900) + telomere + body, true},
        {"repeat beyond 1000 bases", body.substr(0, 1200) + telomere + body, false},
        {"chromosome-sized", sized, true},
        {"draft contig", body, false},
        {"poly(A) end", std::string(60, 'A') + body, false},
        {"A/C run poor in C", "AAACAAACAAACAAACAAACAAACAAACAAAC" + body, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tandrel::models::has_chromosome_ends(c.record, rule), c.expect);
    }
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
        {"version 4", edit([](auto& d) { d["format_version"] = 4; }), "format_version"},
        {"trees in version 2", edit([](auto& d) { d["classifier"]["kind"] = "trees"; }),
         "classifier.kind"},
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
