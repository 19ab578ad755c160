#pragma once
/// How a model scores the windows of a genome: the interface between the models and the scan.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace tandrel::models {

/// How windows are scored: one window at a time on many threads (a model evaluated in C++),
/// or a batch at a time on the calling thread (the predictor module's interpreter).
struct window_scorer {
    /// True when the model reads the 550 values of a window (in feature-file units).
    bool uses_composition = true;
    /// Probability of one window from its letters and its file units (empty when
    /// `uses_composition` is false). Called on many threads at once, so it must be
    /// thread-safe. Leave empty to score by batch.
    std::function<double(std::string_view, std::span<const double>)> per_window;
    /// When set, used instead of `per_window`: the probability of the window of `width`
    /// bases at `start` of its whole record (a model that reads the window's surroundings or
    /// its place on the chromosome); `chromosome_ends` says whether the record's ends are
    /// chromosome ends. Thread-safe like `per_window`.
    std::function<double(std::string_view record, std::size_t start, std::size_t width,
                         std::span<const double>, bool chromosome_ends)>
        per_window_in_record;
    /// Whether the record's ends are chromosome ends for the model's end rule; empty when
    /// the model has none.
    std::function<bool(std::string_view record)> chromosome_ends;
    /// Probabilities of a batch of windows (one per vector, in order) from their file units;
    /// called on the thread that runs the scan. Used when `per_window` is empty.
    std::function<std::vector<double>(const std::vector<std::vector<double>>&)> per_batch;
};

}  // namespace tandrel::models
