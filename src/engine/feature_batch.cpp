// Parallel feature vectors of a batch, in file units, optionally with feature files.
#include "engine/feature_batch.hpp"

#include <exception>

#include <omp.h>

#include "engine/api.hpp"
#include "engine/predictor_module.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"

namespace tandrel::engine {

std::vector<std::vector<double>> file_unit_vectors(const std::vector<std::string>& sequences,
                                                   const feature_files* files, bool (*stop)()) {
    const auto n = static_cast<long>(sequences.size());
    std::vector<std::vector<double>> result(sequences.size());
    // An exception must not leave an OpenMP region: each iteration keeps its own, and the
    // first in input order is rethrown once every iteration has finished.
    std::vector<std::exception_ptr> errors(sequences.size());
    bool stopped = false;
#pragma omp parallel for schedule(dynamic, 8) reduction(|| : stopped)
    for (long i = 0; i < n; ++i) {
        if (stopped || (stop != nullptr && stop())) {
            stopped = true;  // the remaining iterations of this thread are skipped
            continue;
        }
        try {
            const auto vector = feature_vector(sequences[i]);
            if (files != nullptr) {
                const auto index = files->first_index + static_cast<std::size_t>(i);
                write_feature_file(
                    files->dir / API::feature_file_name(static_cast<std::int32_t>(index)), vector);
            }
            result[i] = to_file_units(vector);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }
    if (stopped) throw batch_interrupted();
    for (const auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return result;
}

std::vector<double> parallel_scores(std::size_t n, const std::function<double(std::size_t)>& score,
                                    bool (*stop)()) {
    std::vector<double> result(n);
    std::vector<std::exception_ptr> errors(n);
    bool stopped = false;
#pragma omp parallel for schedule(dynamic, 8) reduction(|| : stopped)
    for (long i = 0; i < static_cast<long>(n); ++i) {
        if (stopped || (stop != nullptr && stop())) {
            stopped = true;
            continue;
        }
        try {
            result[i] = score(static_cast<std::size_t>(i));
        } catch (...) {
            errors[i] = std::current_exception();
        }
    }
    if (stopped) throw batch_interrupted();
    for (const auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return result;
}

void set_thread_count(int threads) {
    if (threads > 0) omp_set_num_threads(threads);
}

}  // namespace tandrel::engine
