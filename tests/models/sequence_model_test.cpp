// The sequence model in C++: loading and refusing files, the composition block, where a
// species' model file is found. (That it gives the same probability as pelvex is shown by
// tests/package/test_sequence_model.py on a table of windows.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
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

// Each split is credited with the change of value from its node to the child the window
// takes; the fixture's trees with inner values, worked by hand (dyadic values: exact sums).
TEST(SequenceModel, SplitsAreCreditedWithTheChangeOfValueAlongThePath) {
    temp_dir tmp;
    auto doc = nlohmann::json::parse(read_bytes(fixture("tree_context_model.json")));
    const auto old_file = sequence_model::load(fixture("tree_context_model.json"));
    auto& trees = doc["classifier"]["trees"];
    trees[0]["value"] = {0.125, -0.5, 0.5, 0.25, 1.0};
    trees[1]["value"] = {0.5, -0.125, 0.375};
    trees[2]["value"] = {0.0625, 0.0, -0.3, 0.1, 0.45};
    write_bytes(tmp / "m.json", doc.dump());
    const auto m = sequence_model::load(tmp / "m.json");
    ASSERT_TRUE(m.explains_scores());
    std::string at;
    for (int i = 0; i < 150; ++i) at += "AT";
    // The A/T window alone (its own context): window_at > 0.6 and context_window_at > 0.55
    // in tree 0 (0.125 -> 0.5 -> 1.0), context_longest_at_run > 15 in tree 1 (0.5 -> 0.375),
    // context_window_at > 0.62 in tree 2 (0.0625 -> 0.45).
    const auto a = m.attribution_in_record(at, 0, at.size());
    EXPECT_EQ(a.baseline, -0.2 + 0.125 + 0.5 + 0.0625);
    EXPECT_EQ(a.score, -0.2 + 1.0 + 0.375 + 0.45);
    const auto names = m.input_names();
    ASSERT_EQ(names.size(), a.contribution.size());
    ASSERT_EQ(names.size(), 24u);  // the 12 AT-island features, then their context's
    EXPECT_EQ(names[21], "context_longest_at_run");
    for (std::size_t i = 0; i < names.size(); ++i) {
        const double want = names[i] == "window_at"                ? 0.375
                            : names[i] == "context_window_at"      ? 0.5 + (0.45 - 0.0625)
                            : names[i] == "context_longest_at_run" ? -0.125
                                                                   : 0.0;
        EXPECT_EQ(a.contribution[i], want) << names[i];
    }
    // Only what raised the score is named, the largest first; a lowering input never is.
    const auto top = m.top_raising_inputs(at, 0, at.size(), 3);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].name, "context_window_at");
    EXPECT_EQ(top[1].name, "window_at");
    EXPECT_EQ(top[1].contribution, 0.375);
    EXPECT_EQ(m.top_raising_inputs(at, 0, at.size(), 1).size(), 1u);
    // Inner values never change a score: the file without them scores the same bits, and
    // cannot explain it.
    EXPECT_EQ(m.probability(at), old_file.probability(at));
    EXPECT_EQ(m.score_in_record(at, 0, at.size(), false), a.score);
    EXPECT_FALSE(old_file.explains_scores());
    EXPECT_THROW((void)old_file.attribution_in_record(at, 0, at.size()), std::logic_error);
    EXPECT_FALSE(sequence_model::load(fixture()).explains_scores());  // logistic

    // Read from letters that begin at `offset` and reach `reach()` past the window, as a scan
    // of a chromosome in pieces reads them: the attribution of the whole record, context
    // cut at the record's ends and at an N included.
    std::mt19937 rng(5);
    std::string rec(3000, 'A');
    for (char& c : rec) c = "AATTCG"[rng() % 6];
    rec.replace(1200, 30, std::string(30, 'N'));
    const std::size_t reach = m.reach();
    ASSERT_EQ(reach, 500u);  // the end rule's distance; the context reaches 200
    for (const std::size_t start : {std::size_t{0}, std::size_t{100}, std::size_t{850},
                                    std::size_t{1300}, std::size_t{2700}}) {
        SCOPED_TRACE(start);
        const std::size_t from = start >= reach ? start - reach : 0;
        const std::string piece = rec.substr(from, start - from + 300 + reach);
        const auto whole = m.attribution_in_record(rec, start, 300);
        const auto in_piece = m.attribution_in_record(piece, start, 300, from);
        EXPECT_EQ(in_piece.contribution, whole.contribution);
        EXPECT_EQ(in_piece.score, whole.score);
        EXPECT_EQ(m.top_raising_inputs(piece, start, 300, 3, from).size(),
                  m.top_raising_inputs(rec, start, 300, 3).size());
    }
}

// The shipped S. cerevisiae trees: on windows of held-out origins and random DNA, the
// baseline and the contributions add up to the score, and the same trees with their inner
// values zeroed (a file written before they were kept) score every window to the bit.
TEST(SequenceModel, ShippedTreesAttributionAddsUpToTheScore) {
    const fs::path shipped = fixture().parent_path().parent_path().parent_path().parent_path() /
                             "package" / "models" / "s_cerevisiae_sequence.json";
    const auto m = sequence_model::load(shipped);
    ASSERT_TRUE(m.explains_scores());
    auto doc = nlohmann::json::parse(read_bytes(shipped));
    for (auto& t : doc["classifier"]["trees"]) {
        for (std::size_t i = 0; i < t["value"].size(); ++i) {
            if (t["left"][i].get<int>() >= 0) t["value"][i] = 0.0;
        }
    }
    temp_dir tmp;
    write_bytes(tmp / "old.json", doc.dump());
    const auto old_file = sequence_model::load(tmp / "old.json");
    std::vector<std::string> windows;
    {
        // The held-out origins' records, their lines joined.
        const std::string text = read_bytes(fixture("scer_chrI_heldout.fa"));
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (!line.empty() && line[0] == '>') {
                windows.emplace_back();
            } else if (!windows.empty()) {
                windows.back() += line;
            }
            at = end + 1;
        }
    }
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i) {
        std::string w(300, 'A');
        for (char& c : w) c = "AATTTACGCG"[rng() % 10];
        windows.push_back(w);
    }
    ASSERT_EQ(windows.size(), 18u + 40u);
    std::size_t raised = 0;
    for (const auto& w : windows) {
        SCOPED_TRACE(w);
        const auto a = m.attribution_in_record(w, 0, w.size());
        double sum = a.baseline;
        for (const double c : a.contribution) sum += c;
        EXPECT_EQ(a.score, m.score_in_record(w, 0, w.size(), false));
        EXPECT_NEAR(sum, a.score, 1e-9 * (1.0 + std::abs(a.score)));
        EXPECT_EQ(m.probability(w), old_file.probability(w));
        const auto top = m.top_raising_inputs(w, 0, w.size(), 3);
        raised += !top.empty();
        for (std::size_t k = 0; k < top.size(); ++k) {
            EXPECT_GT(top[k].contribution, 0.0);
            if (k) {
                EXPECT_GE(top[k - 1].contribution, top[k].contribution);
            }
        }
    }
    EXPECT_GT(raised, windows.size() / 2);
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
