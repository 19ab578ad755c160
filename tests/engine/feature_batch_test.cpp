// The batch of vectors that predict hands to the module: input order on any thread count,
// feature files numbered from the batch's first index, a stop request honoured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/feature_batch.hpp"
#include "engine/predictor_module.hpp"
#include "engine_test_support.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"

namespace fs = std::filesystem;
using tandrel::testing::random_dna;

namespace {

bool always() {
    return true;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FeatureBatch, VectorsInInputOrderWithTheirFiles) {
    std::vector<std::string> seqs;
    for (std::uint32_t i = 0; i < 40; ++i) seqs.push_back(random_dna(60 + 7 * i, i + 1));
    const fs::path dir =
        fs::temp_directory_path() / ("tandrel-feature-batch-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const tandrel::engine::feature_files files{dir, 1000};
    tandrel::worker_pool pool(4);
    const auto vectors = tandrel::engine::file_unit_vectors(pool, seqs, &files);
    ASSERT_EQ(vectors.size(), seqs.size());
    for (std::size_t i = 0; i < seqs.size(); ++i) {
        SCOPED_TRACE(i);
        const auto v = tandrel::feature_vector(seqs[i]);
        const auto expected = tandrel::engine::to_file_units(v);
        // Bit for bit, NaN included (none here: every sequence holds all four letters).
        EXPECT_EQ(vectors[i], expected);
        EXPECT_EQ(slurp(dir / ("res" + std::to_string(1000 + i) + ".csv")),
                  tandrel::feature_file_text(v));
    }
    EXPECT_FALSE(fs::exists(dir / "res999.csv"));
    fs::remove_all(dir);

    EXPECT_THROW(tandrel::engine::file_unit_vectors(pool, seqs, nullptr, always),
                 tandrel::engine::batch_interrupted);
    // Too short for a vector: the first failure in input order, whichever thread met it.
    seqs[17] = "ACGT";
    seqs[33] = "AC";
    try {
        tandrel::engine::file_unit_vectors(pool, seqs);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        tandrel::worker_pool one(1);
        try {
            tandrel::engine::file_unit_vectors(one, {seqs[17]});
        } catch (const std::invalid_argument& first) {
            EXPECT_STREQ(e.what(), first.what());
        }
    }
}

}  // namespace
