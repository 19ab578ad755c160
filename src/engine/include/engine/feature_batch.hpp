#pragma once
/// The feature vectors of a batch of sequences, computed on the threads of a pool, in the
/// units the predictor module scores (see `to_file_units`). No interpreter call happens here.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/worker_pool.hpp"

namespace tandrel::engine {

/// Thrown by `file_unit_vectors` when its `stop` function said yes.
class batch_interrupted : public std::runtime_error {
  public:
    batch_interrupted() : std::runtime_error("batch interrupted") {}
};

/// Where a batch also writes its feature files: dir/res<first_index + i>.csv for sequence i.
struct feature_files {
    std::filesystem::path dir;
    std::size_t first_index = 0;
};

/// Entry i: the 550 values of sequences[i] in file units, whatever thread computed it. With
/// `files`, each vector is also written as a feature file (whole, under a temporary name
/// first). `stop` (may be null; must be async-signal-safe to read, e.g. a signal flag) is
/// asked before every vector: once it says yes the rest are skipped and batch_interrupted is
/// thrown. Throws tandrel::file_error for a feature file that cannot be written and
/// std::invalid_argument for a sequence too short for the vector (the first failure in input
/// order, whatever the number of threads).
std::vector<std::vector<double>> file_unit_vectors(worker_pool& pool,
                                                   const std::vector<std::string>& sequences,
                                                   const feature_files* files = nullptr,
                                                   bool (*stop)() = nullptr);

}  // namespace tandrel::engine
