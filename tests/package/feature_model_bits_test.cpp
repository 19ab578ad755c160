// The feature-file model evaluated in C++ gives the module's probabilities to the bit:
// pelvex.score_vectors inside the real embedded interpreter against models::feature_model,
// on a table of vectors (genomic-like, skewed, missing letters, every extreme of the file
// units), for the shipped model of every species and for models made to reach the other
// branches (identity transforms, version 2, large and negative weights).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "base/domain.hpp"
#include "engine/predictor_module.hpp"
#include "engine_test_support.hpp"
#include "features/feature_vector.hpp"
#include "models/feature_model.hpp"
#include "models/scan_model.hpp"
#include "support/bit_compare.hpp"

namespace fs = std::filesystem;
using tandrel::testing::same_bits;

namespace {

const fs::path source_dir = std::getenv("TANDREL_SOURCE_DIR") ? std::getenv("TANDREL_SOURCE_DIR")
                                                              : TANDREL_SOURCE_DIR_DEFAULT;
const char* const stems[] = {"s_pombe", "k_lactis", "s_cerevisiae", "p_pastoris"};

// Vectors in file units: those of DNA the program computes, and made ones at the edges of
// the representation (0 and 1000 thousandths, Markov 0, 1 and NaN).
std::vector<std::vector<double>> vector_table() {
    std::vector<std::vector<double>> table;
    std::mt19937 rng(11);
    const auto dna = [&](std::size_t n, double at, const char* letters) {
        std::string s;
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (std::size_t i = 0; i < n; ++i) {
            const bool weak = u(rng) < at;
            s += letters[(weak ? 0 : 2) + (u(rng) < 0.5 ? 0 : 1)];
        }
        return s;
    };
    for (const std::size_t n : {55u, 120u, 300u, 1000u}) {
        for (const double at : {0.3, 0.62, 0.8}) {
            table.push_back(tandrel::to_file_units(tandrel::feature_vector(dna(n, at, "ATCG"))));
        }
    }
    // Missing letters: Markov rows without data (NaN) take the model's fill.
    table.push_back(tandrel::to_file_units(tandrel::feature_vector(dna(300, 0.5, "AACC"))));
    table.push_back(tandrel::to_file_units(tandrel::feature_vector(std::string(300, 'A'))));
    table.push_back(tandrel::to_file_units(
        tandrel::feature_vector(std::string(150, 'G') + std::string(150, 'T'))));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t pseknc = tandrel::domain::pseknc_value_count;
    for (const double k : {0.0, 1000.0}) {
        for (const double markov : {0.0, 1.0, nan}) {
            std::vector<double> v(tandrel::domain::feature_count, markov);
            std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(pseknc), k);
            table.push_back(v);
        }
    }
    std::uniform_int_distribution<int> thousandths(0, 1000);
    std::uniform_int_distribution<int> digits(0, 999999);
    for (int r = 0; r < 20; ++r) {
        std::vector<double> v(tandrel::domain::feature_count);
        for (std::size_t i = 0; i < pseknc; ++i) v[i] = thousandths(rng);
        for (std::size_t i = pseknc; i < v.size(); ++i) {
            // Six significant digits, as a feature file holds them; now and then missing.
            v[i] = digits(rng) % 7 == 0
                       ? nan
                       : std::strtod(("0." + std::to_string(digits(rng))).c_str(), nullptr);
        }
        table.push_back(v);
    }
    return table;
}

class FeatureModelBits : public tandrel::testing::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) return;
        copy_module_sources(source_dir);
        fs::create_directories("package/models");
        for (const char* stem : stems) {
            fs::copy_file(source_dir / "package/models" / (std::string(stem) + ".json"),
                          fs::path("package/models") / (std::string(stem) + ".json"));
        }
    }
    static nlohmann::json read_model(int species) {
        std::ifstream in(fs::path("package/models") / (std::string(stems[species]) + ".json"));
        return nlohmann::json::parse(in);
    }
    static void write_model(int species, const nlohmann::json& doc) {
        std::ofstream(fs::path("package/models") / (std::string(stems[species]) + ".json"))
            << doc.dump(1);
    }
    // Both evaluators on the table, species by species.
    void expect_same_bits() {
        auto& module = tandrel::engine::predictor_module::load(fs::absolute("package").string());
        const auto table = vector_table();
        for (int species = 0; species < 4; ++species) {
            SCOPED_TRACE(stems[species]);
            const auto want = module.score_vectors(species, table);
            const auto model = tandrel::models::feature_model::load(
                fs::path("package/models") / (std::string(stems[species]) + ".json"));
            std::vector<double> got;
            for (const auto& v : table) got.push_back(model.probability(v));
            EXPECT_TRUE(same_bits(got, want));
            // The model choice of the commands takes this file for the module's.
            EXPECT_NE(
                tandrel::models::module_feature_model(fs::absolute("package").string(), species,
                                                      module.threshold(species, "features")),
                nullptr);
        }
    }
};

TEST_F(FeatureModelBits, ShippedModelsOfEverySpecies) {
    expect_same_bits();
}

TEST_F(FeatureModelBits, ModelsThatReachTheOtherBranches) {
    std::mt19937 rng(3);
    std::normal_distribution<double> wide(0.0, 40.0);
    for (int species = 0; species < 4; ++species) {
        nlohmann::json d = read_model(species);
        auto& m = d["model"];
        switch (species) {
            case 0:  // no transform at all
                m["transform"] = {{"pseknc", "identity"}, {"markov", "identity"}};
                break;
            case 1:  // mixed transforms, coefficients of both signs and far apart in size
                m["transform"] = {{"pseknc", "identity"}, {"markov", "log1p"}};
                for (auto& c : m["coef"]) c = wide(rng) * std::pow(10.0, wide(rng) / 8.0);
                break;
            case 2:  // the version-2 form, with means far from the data
                d["format_version"] = 2;
                d["kind"] = "features";
                for (auto& x : m["mean"]) x = wide(rng) * 1e6;
                break;
            default:  // tiny scales: weights in the thousands of millions
                m["transform"] = {{"pseknc", "log1p"}, {"markov", "identity"}};
                for (auto& s : m["scale"]) s = 1e-9 * (1.0 + std::abs(wide(rng)));
                break;
        }
        write_model(species, d);
        // A calibration that spreads the table's scores over the steep part of the sigmoid,
        // so that no probability is a saturated 0 or 1 that any sum would give.
        const auto model = tandrel::models::feature_model::load(
            fs::path("package/models") / (std::string(stems[species]) + ".json"));
        std::vector<double> scores;
        for (const auto& v : vector_table()) scores.push_back(model.score(v));
        std::sort(scores.begin(), scores.end());
        const double middle = scores[scores.size() / 2];
        const double spread = std::max(scores.back() - middle, middle - scores.front());
        ASSERT_GT(spread, 0.0);
        d["calibration"]["a"] = 6.0 / spread;
        d["calibration"]["b"] = -6.0 / spread * middle;
        write_model(species, d);
    }
    expect_same_bits();
}

}  // namespace
