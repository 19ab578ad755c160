#pragma once
/// The sequence model of a species, evaluated in C++: the motif features of a window
/// (models/sequence_features.hpp),
/// standardised, weighted by a logistic regression and Platt-calibrated. The model file is
/// the JSON of docs/model_format.md (format version 2, kind "sequence"), the same file
/// that package/pelvex_sequence.py evaluates; both give the same probability.

#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "models/sequence_features.hpp"

namespace tandrel::models {

/// A model or feature definition file that cannot be used; what() names the file and why.
class model_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// One loaded sequence model. Immutable after `load`; every const member is thread-safe.
class sequence_model {
  public:
    /// Reads and checks `file`. Throws model_error naming the file and the problem (missing,
    /// not a regular file, above 8 MB, nested too deep, not JSON, wrong version or kind,
    /// inconsistent sizes, non-finite numbers).
    static sequence_model load(const std::filesystem::path& file);

    /// Probability from which an origin is called, in (0, 1).
    double threshold() const { return threshold_; }
    /// One line on what the model is and where it came from.
    const std::string& summary() const { return summary_; }
    /// Where the model came from and how it validated, a line each ("trained on: ...",
    /// "held out of training: ...", "built: ...", one per validation figure); the lines the
    /// file has the fields for.
    const std::vector<std::string>& provenance() const { return provenance_; }
    /// "" for a model validated on its species, else the one-line warning to show.
    const std::string& warning() const { return warning_; }
    /// Species index 0..3 the model is for.
    int species_index() const { return species_index_; }
    /// Window length and step the model was trained and validated for (bases).
    int window_length() const { return window_length_; }
    int window_step() const { return window_step_; }
    const sequence_feature_definition& definition() const { return definition_; }

    /// Probability of an origin for an upper-case A/C/G/T window, from its letters alone.
    /// Throws std::invalid_argument for a bad window.
    double probability(std::string_view sequence) const;

  private:
    sequence_model() = default;
    sequence_feature_definition definition_;
    std::vector<double> mean_, scale_, coef_;
    double intercept_ = 0.0;
    double cal_a_ = 1.0, cal_b_ = 0.0;
    double threshold_ = 0.5;
    std::string summary_, warning_;
    std::vector<std::string> provenance_;
    int species_index_ = 0;
    int window_length_ = 300, window_step_ = 50;
};

/// The feature definition held by `file`: a model file, or any JSON object with a
/// "features" object in the same form. Throws model_error.
sequence_feature_definition load_feature_definition(const std::filesystem::path& file);

/// package_dir/models/<stem>_sequence.json for species 0..3 when that regular file exists.
std::optional<std::filesystem::path> sequence_model_file(const std::string& package_dir,
                                                         int species);

}  // namespace tandrel::models
