#pragma once
/// The feature-file model of a species, evaluated in C++: a logistic regression on the 550
/// values of a sequence in feature-file units (534 whole thousandths, then 16 Markov values),
/// each transformed, standardised and weighted, then Platt-calibrated. The model file is the
/// JSON of docs/model_format.md (format version 1, or 2 with kind "features") that
/// package/pelvex_models.py reads, and the arithmetic is the module's, step for step, so that
/// both give the same probability to the bit: the standardisation folded into the weights,
/// the PseKNC terms summed exactly (correctly rounded, as Python's math.fsum), then the
/// Markov terms one by one in feature order.

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/domain.hpp"

namespace tandrel::models {

/// The correctly rounded sum of `values` (round half to even), as Python's math.fsum gives
/// it, NaN and infinities included. Throws std::overflow_error when a partial sum of finite
/// values overflows and std::domain_error for +inf plus -inf, where math.fsum raises.
double exact_sum(std::span<const double> values);

/// One loaded feature-file model. Immutable after `load`; every const member is thread-safe.
class feature_model {
  public:
    /// Reads and checks `file` with the module's rules. Throws model_error naming the file and
    /// the problem.
    static feature_model load(const std::filesystem::path& file);

    /// Probability from which an origin is called, in (0, 1).
    double threshold() const { return threshold_; }
    /// "" for a model validated on its species, else the one-line warning to show.
    const std::string& warning() const { return warning_; }
    /// Species index 0..3 the model is for.
    int species_index() const { return species_index_; }

    /// The score before calibration (the logistic regression's sum) of a vector as
    /// `probability` takes it.
    double score(std::span<const double> file_units) const;

    /// Probability of an origin for a vector in feature-file units as `to_file_units` makes
    /// it (550 values; not checked again: the program made it). Throws std::overflow_error or
    /// std::domain_error where the module's sum raises.
    double probability(std::span<const double> file_units) const;

  private:
    feature_model() = default;
    static constexpr std::size_t pseknc_count = domain::pseknc_value_count;
    static constexpr std::size_t markov_count = domain::feature_count - domain::pseknc_value_count;
    double constant_ = 0.0;
    std::vector<double> w_pseknc_;  ///< coefficient / scale, PseKNC positions
    std::array<double, markov_count> w_markov_{};
    std::array<double, 1001> g_table_{};         ///< the PseKNC transform of 0..1000 thousandths
    std::array<double, markov_count> fill_g_{};  ///< the Markov transform of the fill values
    bool log1p_markov_ = false;
    double cal_a_ = 1.0, cal_b_ = 0.0;
    double threshold_ = 0.5;
    std::string warning_;
    int species_index_ = 0;
};

/// package_dir/models/<stem>.json, the species' feature-file model, when that regular file
/// exists.
std::optional<std::filesystem::path> feature_model_file(const std::string& package_dir,
                                                        int species);

}  // namespace tandrel::models
