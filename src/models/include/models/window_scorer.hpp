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
    /// bases at `start` of its record (a model that reads the window's surroundings or its
    /// place on the chromosome). `letters` are the record's letters from its letter `offset`
    /// on, reaching at least `reach` letters past the window or to the record's end (a long
    /// chromosome is read in pieces); `start` counts from the record's first letter.
    /// `chromosome_ends` says whether the record's ends are chromosome ends. Thread-safe like
    /// `per_window`.
    std::function<double(std::string_view letters, std::size_t offset, std::size_t start,
                         std::size_t width, std::span<const double>, bool chromosome_ends)>
        per_window_in_record;
    /// Letters each side of a window that `per_window_in_record` reads or must know about.
    std::size_t reach = 0;
    /// Whether a record's ends are chromosome ends for the model's end rule, from its first
    /// and last `end_letters` letters (all of a shorter record) and its length; empty when the
    /// model has none. Asked with `tail` empty and the letters read so far, a true answer is
    /// final.
    std::function<bool(std::string_view head, std::string_view tail, std::size_t length)>
        chromosome_ends;
    std::size_t end_letters = 0;
    /// Probabilities of a batch of windows (one per vector, in order) from their file units;
    /// called on the thread that runs the scan. Used when `per_window` is empty.
    std::function<std::vector<double>(const std::vector<std::vector<double>>&)> per_batch;
};

}  // namespace tandrel::models
