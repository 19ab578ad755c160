// Batch extraction: file names, result order, the files themselves, threads and failures.
#include <gtest/gtest.h>

#include <omp.h>

#include <stdexcept>

#include "engine/api.hpp"
#include "engine_test_support.hpp"
#include "base/atomic_file.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"

namespace fs = std::filesystem;
using tandrel::testing::random_dna;

namespace {

class Batch : public tandrel::testing::EngineTest {};

// The prefix goes directly before "res", so a folder passed here must bring its own trailing
// slash.
std::vector<std::string> names_from_zero(int n, const std::string& prefix = "") {
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(prefix + "res" + std::to_string(i) + ".csv");
    return names;
}

// Lengths that differ widely, so that iterations end out of order on several threads.
std::vector<std::string> mixed_batch(int n) {
    std::vector<std::string> seqs;
    for (int i = 0; i < n; ++i) {
        // Every third sequence has 4000 letters, the others 55 + 37 i: 92 for i = 1, 129 for i =
        // 2. The seed i + 1 differs for each, so results put in the wrong place cannot compare
        // equal by chance of identical input.
        seqs.push_back(random_dna(i % 3 == 0 ? 4000 : 55 + 37 * static_cast<std::size_t>(i),
                                  static_cast<std::uint32_t>(i + 1)));
    }
    return seqs;
}

TEST_F(Batch, ParallelBatchEqualsOneThreadRunInInputOrder) {
    API::api engine;
    const auto seqs = mixed_batch(23);  // beyond ten: res10.csv and up

    omp_set_num_threads(1);
    const auto serial = engine.start(23, seqs);
    // Both runs write the same file names, so the serial texts are read into memory first. The
    // files are then removed, so that what is read after the second run can only come from that
    // run.
    std::vector<std::string> serial_files;
    for (const auto& name : engine.feature_files()) serial_files.push_back(read(name));
    for (const auto& name : engine.feature_files()) fs::remove(name);

    omp_set_num_threads(4);  // several threads even on a machine with one core
    const auto parallel = engine.start(23, seqs);

    // These are assertions that stop the test, because the loop below indexes both containers up
    // to 22.
    ASSERT_EQ(engine.feature_files(), names_from_zero(23));
    ASSERT_EQ(parallel.size(), 23u);
    for (int i = 0; i < 23; ++i) {
        SCOPED_TRACE("sequence " + std::to_string(i));
        // The reference is computed by a direct call outside the engine, so a mistake shared by
        // the serial and the parallel run would still show.
        const auto expected = tandrel::feature_vector(seqs[i]);
        // Bitwise: NaN-free here, so operator== on doubles is exact identity.
        EXPECT_EQ(parallel[i], expected);
        EXPECT_EQ(serial[i], expected);
        const std::string file = read(engine.feature_files()[i]);
        EXPECT_EQ(file, tandrel::feature_file_text(expected));
        EXPECT_EQ(file, serial_files[i]);
    }
}

TEST_F(Batch, SecondBatchDescribesItselfOnly) {
    API::api engine;
    engine.start(3, mixed_batch(3));
    const std::string seq = random_dna(300, 99);
    const auto second = engine.start(1, {seq});
    EXPECT_EQ(engine.feature_files(), names_from_zero(1));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(read("res0.csv"), tandrel::feature_file_text(tandrel::feature_vector(seq)));
}

TEST_F(Batch, FeatureFolderHoldsTheFilesAndTheirNames) {
    API::api engine;
    fs::create_directory("feats");
    engine.set_feature_dir(dir_ / "feats");
    engine.start(2, mixed_batch(2));
    // The names carry the folder as it was set, here the full path, while the checks below reach
    // the same files through the working directory.
    EXPECT_EQ(engine.feature_files(), names_from_zero(2, (dir_ / "feats").string() + "/"));
    EXPECT_TRUE(fs::exists("feats/res1.csv"));
    EXPECT_FALSE(fs::exists("res0.csv"));
}

TEST_F(Batch, FailedBatchThrowsAndLeavesNoBatch) {
    API::api engine;
    const auto good = mixed_batch(3);
    struct failure {
        const char* what;
        std::vector<std::string> seqs;
        int len;
        bool file_error;
    };
    auto short_one = good;
    // Only the middle sequence is too short, by one letter, so the failure comes from a batch
    // whose other members are valid.
    short_one[1] = random_dna(tandrel::min_feature_length - 1, 5);
    const failure cases[] = {
        {"a sequence shorter than 53 letters", short_one, 3, false},
        {"more sequences claimed than given", good, 4, false},
        {"a negative count", good, -1, false},
        {"a feature file that cannot be written", good, 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.start(2, good);  // a batch that a failure must replace, not extend
        if (c.file_error) {
            // A directory under the name of the third file makes writing it fail after the
            // sequences themselves have been accepted. It stays there, so this case has to come
            // last: a later batch of three would run into it as well.
            fs::remove("res2.csv");
            fs::create_directory("res2.csv");
            EXPECT_THROW(engine.start(c.len, c.seqs), tandrel::file_error);
        } else {
            EXPECT_THROW(engine.start(c.len, c.seqs), std::invalid_argument);
        }
        // The names of the two files from the successful batch must be gone too, or a caller could
        // go on with results that do not belong to the failed request.
        EXPECT_TRUE(engine.feature_files().empty());
    }
}

}  // namespace
