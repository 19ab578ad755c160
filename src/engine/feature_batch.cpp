// Parallel feature vectors of a batch, in file units, optionally with feature files.
#include "engine/feature_batch.hpp"

#include <atomic>
#include <exception>

#include "engine/api.hpp"
#include "engine/predictor_module.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"

namespace tandrel::engine {

namespace {

// Runs `item(i)` for i = 0..n-1 on the pool, in chunks of a few items so that the hand-out
// costs nothing beside the work. Every item keeps its own exception; the first in index
// order is rethrown once all have finished, so that the message does not depend on the
// thread count. `stop` is asked before every item.
void each_item(worker_pool& pool, std::size_t n, const std::function<void(std::size_t)>& item,
               bool (*stop)()) {
    constexpr std::size_t chunk = 8;
    std::vector<std::exception_ptr> errors(n);
    std::atomic<bool> stopped{false};
    pool.run((n + chunk - 1) / chunk, [&](std::size_t c) {
        const std::size_t end = std::min(n, (c + 1) * chunk);
        for (std::size_t i = c * chunk; i < end; ++i) {
            if (stopped.load(std::memory_order_relaxed) || (stop != nullptr && stop())) {
                stopped = true;
                return;
            }
            try {
                item(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    });
    if (stopped) throw batch_interrupted();
    for (const auto& e : errors) {
        if (e) std::rethrow_exception(e);
    }
}

}  // namespace

std::vector<std::vector<double>> file_unit_vectors(worker_pool& pool,
                                                   const std::vector<std::string>& sequences,
                                                   const feature_files* files, bool (*stop)()) {
    std::vector<std::vector<double>> result(sequences.size());
    each_item(
        pool, sequences.size(),
        [&](std::size_t i) {
            const auto vector = feature_vector(sequences[i]);
            if (files != nullptr) {
                const auto index = files->first_index + i;
                write_feature_file(
                    files->dir / API::feature_file_name(static_cast<std::int32_t>(index)), vector);
            }
            result[i] = to_file_units(vector);
        },
        stop);
    return result;
}

}  // namespace tandrel::engine
