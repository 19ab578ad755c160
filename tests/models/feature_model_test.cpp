// The feature-file model in C++: the exact sum it shares with the module (values from
// Python's math.fsum), and the files it refuses. (That it gives the module's probabilities
// to the bit on the shipped models and on a table of vectors is shown by
// tests/package/feature_model_bits_test.cpp, inside the real interpreter.)
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/feature_model.hpp"
#include "models/sequence_model.hpp"
#include "support/bit_compare.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using tandrel::models::exact_sum;
using tandrel::models::feature_model;
using tandrel::models::model_error;
using tandrel::testing::bits_of;
using tandrel::testing::describe_double;
using tandrel::testing::temp_dir;
using tandrel::testing::write_bytes;

namespace {

// Compares exact_sum with listed fsum results by bits, then checks the two inputs for which it
// throws. The model test loads the four shipped files, then takes one of them as a good document
// and breaks it in a single respect per case. Each broken copy goes to disk and through
// feature_model::load, which must throw a model_error that begins with the file's path and
// contains the expected reason.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(ExactSum, GivesPythonsFsum) {
    struct sum_case {
        std::vector<double> values;
        double fsum;  // math.fsum(values) under CPython 3.11
    };
    // Adding 0.1 ten times in plain double arithmetic gives 0.9999999999999999, whereas the exact
    // sum rounds to 1.0. Empty input and sums of negative zeros must give positive zero.
    const sum_case cases[] = {
        // Half-even rounding across partials: the 1e-16 tips the 1 towards 2.
        {{1e-16, 1.0, 1e16}, 0x1.1c37937e08001p+53},
        {std::vector<double>(10, 0.1), 1.0},
        // Cancellation far beyond a double's precision.
        {{1e100, 1.0, -1e100, 1e-100, 1e50, -1.0, -1e50}, 0x1.bff2ee48e0530p-333},
        {{0x1p53, 1.0, -0x1p-60}, 0x1p53},
        {{1.7976931348623157e308, -1.7976931348623157e308, 1e292}, 0x1.008896bcf54fap+970},
        {{}, 0.0},
        {{-0.0}, 0.0},
        {{-0.0, -0.0}, 0.0},
        {{1.0, inf}, inf},
        {{nan, 1.0}, nan},
    };
    for (const auto& c : cases) {
        const double got = exact_sum(c.values);
        // Comparing bits lets the NaN case match, which == never would, and tells 0.0 from -0.0,
        // which == treats as equal.
        EXPECT_EQ(bits_of(got), bits_of(c.fsum))
            << describe_double(got) << " for " << c.values.size() << " values, want "
            << describe_double(c.fsum);
    }
    // Finite values whose sum, 2e308, passes the largest double (about 1.8e308) are an overflow,
    // while an infinite input is passed through as above. Opposite infinities have no sum at all,
    // hence the different exception.
    const std::vector<double> overflow = {1e308, 1e308}, opposite = {inf, -inf};
    EXPECT_THROW(exact_sum(overflow), std::overflow_error);
    EXPECT_THROW(exact_sum(opposite), std::domain_error);
}

// The environment variable, when set, takes precedence over the directory compiled in.
fs::path shipped(const std::string& stem) {
    const char* dir = std::getenv("TANDREL_SOURCE_DIR");
    return fs::path(dir ? dir : TANDREL_SOURCE_DIR_DEFAULT) / "package" / "models" /
           (stem + ".json");
}

TEST(FeatureModel, LoadsEveryShippedModelAndRefusesBrokenOnes) {
    // The order matters: each name's position must equal the species index stored in its file.
    const std::string stems[] = {"s_pombe", "k_lactis", "s_cerevisiae", "p_pastoris"};
    for (int s = 0; s < 4; ++s) {
        const auto m = feature_model::load(shipped(stems[s]));
        EXPECT_EQ(m.species_index(), s);
        // Only s_pombe (0) and s_cerevisiae (2) load without a warning.
        EXPECT_EQ(m.warning().empty(), s == 0 || s == 2);
        // Sure answers at the extremes of a vector stay probabilities.
        std::vector<double> v(550, 0.0);
        const double p = m.probability(v);
        // A NaN fails both comparisons, so it is caught here too.
        EXPECT_TRUE(p >= 0.0 && p <= 1.0) << p;
    }
    // The base document has to be a model without a warning, or the last case, which only adds
    // one, would not create the contradiction it tests.
    std::ifstream in(shipped("s_cerevisiae"));
    const nlohmann::json good = nlohmann::json::parse(in);
    struct broken {
        const char* why;
        // A plain function pointer suffices because the lambdas capture nothing; an edit can reach
        // only the document it is handed.
        void (*edit)(nlohmann::json&);
        const char* message;
    };
    const broken cases[] = {
        {"sequence kind",
         [](nlohmann::json& d) { d["format_version"] = 2, d["kind"] = "sequence"; },
         "kind is not \"features\""},
        {"version 3", [](nlohmann::json& d) { d["format_version"] = 3; }, "format_version 3"},
        {"short mean", [](nlohmann::json& d) { d["model"]["mean"].erase(0); },
         "model.mean must be a list of 550 numbers"},
        {"zero scale", [](nlohmann::json& d) { d["model"]["scale"][7] = 0.0; },
         "every model.scale must be positive"},
        {"unknown transform", [](nlohmann::json& d) { d["model"]["transform"]["markov"] = "exp"; },
         "transform.markov must be"},
        {"overflowing means",
         [](nlohmann::json& d) {
             // Every number stays finite, but with scale and coef at 1 each mean contributes
             // 1.7e308, and two such terms already exceed the double range.
             for (auto& m : d["model"]["mean"]) m = 1.7e308;
             for (auto& s : d["model"]["scale"]) s = 1.0;
             for (auto& c : d["model"]["coef"]) c = 1.0;
         },
         "overflow"},
        {"fill outside log1p", [](nlohmann::json& d) { d["model"]["markov_fill"][0] = -1.0; },
         "markov_fill[0]"},
        {"warning when validated", [](nlohmann::json& d) { d["warning"] = "careful"; },
         "a model carries a warning exactly when it is not validated"},
    };
    temp_dir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A fresh copy per case keeps edits from piling up, so a refusal can come only from the
        // one change.
        nlohmann::json doc = good;
        c.edit(doc);
        const fs::path file = dir.path() / "model.json";
        write_bytes(file, doc.dump());
        try {
            // Loading without an exception is itself a failure, and the catch takes model_error
            // alone, so an exception of an unrelated type also fails the test.
            feature_model::load(file);
            ADD_FAILURE() << "loaded";
        } catch (const model_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(std::string(e.what()).rfind(file.string(), 0), 0u) << e.what();
        }
    }
}

}  // namespace
