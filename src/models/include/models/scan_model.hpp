#pragma once
/// The model that scores a genome scan: the species' sequence model evaluated in C++ (one
/// window at a time, on every core), a given sequence model file, or the feature-file model
/// of the predictor module, evaluated in C++ from the module's own model file when it has
/// one there (else a batch of vectors per interpreter call).

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "models/feature_model.hpp"

#include "models/sequence_features.hpp"
#include "models/sequence_model.hpp"
#include "models/window_scorer.hpp"

namespace tandrel::models {

/// A failure of the model while windows are scored (the predictor module's call failed);
/// what() names the call.
class scan_model_failure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct scan_model {
    std::string kind;     ///< "sequence" or "features"
    std::string summary;  ///< one line on where the model came from
    /// What it was trained on and how it validated, a line each (may be empty).
    std::vector<std::string> provenance;
    std::string warning;  ///< "" for a model validated on its species
    std::string note;     ///< "" or a remark on how the scan's windows fit the model
    double threshold = 0.5;
    bool in_program = false;  ///< true: evaluated in C++; false: by the predictor module
    window_scorer scorer;     ///< holds what it needs (the model) alive
    /// Expected precision of a region from its peak probability (-1: not known); empty
    /// when the model holds no table of it.
    std::function<double(double)> expected_precision;
    /// The best ARS consensus match of a window, for a model of the ACS family; empty
    /// otherwise.
    std::function<std::optional<acs_match>(std::string_view)> best_acs;
    /// True for a model of the AT-island family: each call names its longest A/T stretch.
    bool at_islands = false;
    /// The inputs that raised the score of the window of `width` bases at `start` of a
    /// record most (models::sequence_model::top_raising_inputs, at most `count`), for a tree
    /// model whose file keeps its inner values; empty otherwise. `letters` are the record's
    /// from its letter `offset` on, reaching at least `top_features_reach` past the window
    /// (or to the record's end).
    std::function<std::vector<feature_contribution>(std::string_view letters, std::size_t start,
                                                    std::size_t width, std::size_t count,
                                                    std::size_t offset)>
        top_features;
    std::size_t top_features_reach = 0;
    /// What a contribution of `top_features` is counted in ("" without them).
    std::string contribution_units;
};

/// The C++ evaluator of the feature-file model that the predictor module of `package` answers
/// with for `species`: package/models/<stem>.json when that file is there, loads, is for
/// `species` and has the module's `threshold` (else the module reads some other model and
/// nothing is returned). Throws model_error for a file that is there but cannot be used.
std::shared_ptr<const feature_model> module_feature_model(const std::string& package, int species,
                                                          double threshold);

/// The model for `species`: `model_file` when given (a sequence model), else `kind`
/// ("sequence", "features" or "" for the species' sequence model when the package has one,
/// else its feature-file model) from the package folder `package` (resolved by the caller).
/// `width` is the scan's window. Throws command_failure: exit 2 for an unusable model
/// file, exit 3 when the predictor module fails or the
/// species has no such model. Call on the main thread (the interpreter's).
scan_model load_scan_model(int species, const std::string& kind, const std::string& model_file,
                           const std::string& package, std::size_t width);

/// The species' name for reports ("Saccharomyces cerevisiae").
std::string species_display_name(int species);

}  // namespace tandrel::models
