#pragma once
/// The sequence model of a species, evaluated in C++: the motif features of a window
/// (models/sequence_features.hpp), and with format version 3 those of its context,
/// standardised and weighted by a logistic regression or passed down boosted regression
/// trees, lowered near chromosome ends by the model's rule, and Platt-calibrated. The model
/// file is the JSON of docs/model_format.md (kind "sequence"), the same file that
/// package/pelvex_sequence.py evaluates; both give the same probability.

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

/// One regression tree of a boosted ensemble, its nodes in arrays: node i is a leaf worth
/// value[i] when left[i] < 0, else a split sending a window to left[i] when its input
/// feature[i] is at most threshold[i] and to right[i] otherwise. Node 0 is the root.
struct regression_tree {
    std::vector<int> feature, left, right;
    std::vector<double> threshold, value;
};

/// One input's share of a window's score: the model's name of the input and what it added.
struct feature_contribution {
    std::string name;
    double contribution = 0.0;
};

/// How a tree ensemble reached the score of one window. Walking each tree from its root to
/// the window's leaf, every split adds value[child] - value[node] to the input it tests;
/// `contribution` holds those sums per input (trees in order, nodes root first), `baseline`
/// the ensemble's baseline plus each tree's root value (in tree order). baseline + the sum
/// of the contributions equals `score` up to rounding; `score` is the score itself, as
/// probability_in_record adds it (before the end rule and the calibration).
struct score_attribution {
    double baseline = 0.0;
    std::vector<double> contribution;
    double score = 0.0;
};

/// Where a window lies on its chromosome: origins near chromosome ends (the subtelomeric
/// X-element ARS consensus sites) work on plasmids but rarely fire in the chromosome, so
/// a window whose centre lies closer than `distance` bases to an end of a chromosome
/// loses `penalty` from its score. Records count as chromosomes when an end carries a
/// telomeric repeat tract or the record is at least `min_length` bases long.
struct chromosome_end_rule {
    std::size_t distance = 0;
    double penalty = 0.0;
    std::size_t min_length = 0;
};

/// True when the ends of `record` are chromosome ends under `rule`: it is at least
/// `rule.min_length` bases long, or within 1000 bases of either end it holds a telomeric
/// repeat tract (at least 20 bases of only A and C with C at least half of them, or of
/// only G and T with G at least half). Draft contigs end anywhere; their ends are not
/// treated. Pure.
bool has_chromosome_ends(std::string_view record, const chromosome_end_rule& rule);

/// Letters at each end of a record in which `has_chromosome_ends` looks for a telomeric tract.
inline constexpr std::size_t telomere_reach = 1000;

/// The same rule from a record's first and last letters (`telomere_reach` of each, or all of
/// a shorter record) and its length; for a record read in pieces, whose middle is gone. With
/// `tail` empty and `length` the letters read so far, a true answer is final: the record is
/// long enough, or begins with a tract. Pure.
bool has_chromosome_ends(std::string_view head, std::string_view tail, std::size_t length,
                         const chromosome_end_rule& rule);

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

    /// Bases each side of a window that its context reaches (0: the model reads the window
    /// alone).
    std::size_t context_flank() const { return context_flank_; }
    /// True when the model is its species's default for `job` ("predict" or "scan"): the
    /// file's "default_for" lists the jobs it validated best for (a file without the key is
    /// the default for both).
    bool default_for(std::string_view job) const {
        for (const auto& j : default_for_) {
            if (j == job) return true;
        }
        return false;
    }
    /// The expected precision of a called region whose peak probability is `peak`, from the
    /// model's leave-one-chromosome-out scan ("rank_precision"): at the first tabulated rank
    /// whose peak is not above `peak` (else the last), the share of the regions ranked up to
    /// there that lay on a Confirmed or Likely origin. -1 when the file holds no table.
    double expected_precision(double peak) const;
    /// The rule on windows near chromosome ends, when the model has one.
    const std::optional<chromosome_end_rule>& end_rule() const { return end_rule_; }

    /// Probability of an origin for an upper-case A/C/G/T window, from its letters alone.
    /// Throws std::invalid_argument for a bad window. The window is its own record: its
    /// context is itself, and no chromosome end is near.
    double probability(std::string_view sequence) const;

    /// Probability of the window of `width` bases at `start` of `record`. Its context is the
    /// window widened by `context_flank()` bases each side, cut at the record's ends and at
    /// the nearest letter other than A, C, G, T; with `chromosome_ends` the end rule applies
    /// (the record's ends are chromosome ends). Throws as `probability`, and
    /// std::invalid_argument for a window outside its record.
    /// `record` may also be the part of a record read in pieces that begins at its letter
    /// `offset` and reaches at least `reach()` letters past the window (or to the record's
    /// end); `start` counts from the record's first letter.
    double probability_in_record(std::string_view record, std::size_t start, std::size_t width,
                                 bool chromosome_ends, std::size_t offset = 0) const;

    /// The window's inputs to the classifier (its features, then its context's); `record`
    /// and `offset` as for `probability_in_record`.
    std::vector<double> inputs_in_record(std::string_view record, std::size_t start,
                                         std::size_t width, std::size_t offset = 0) const;

    /// Letters each side of a window that `probability_in_record` reads or needs to see: the
    /// context's flank, and the end rule's distance (a window nearer the end scores lower).
    std::size_t reach() const;
    /// The names of those inputs: the definition's feature names (pelvex_sequence's), then
    /// for a model with a context the same names prefixed "context_".
    std::vector<std::string> input_names() const;

    /// The score of a window (log-odds before the Platt calibration) that
    /// probability_in_record calibrates, the end rule applied as there; arguments and throws
    /// as there.
    double score_in_record(std::string_view record, std::size_t start, std::size_t width,
                           bool chromosome_ends, std::size_t offset = 0) const;

    /// True for a tree ensemble whose file keeps the values of its inner nodes (older files
    /// hold 0 there and cannot say what raised a score).
    bool explains_scores() const { return explains_; }
    /// The path attribution of the window's score (no end rule). Throws std::logic_error
    /// when !explains_scores(), else as probability_in_record; `record` and `offset` as
    /// there.
    score_attribution attribution_in_record(std::string_view record, std::size_t start,
                                            std::size_t width, std::size_t offset = 0) const;
    /// The inputs that raised the window's score most: at most `count` with a positive
    /// contribution, the largest first (equal ones in input order). Throws as
    /// attribution_in_record.
    std::vector<feature_contribution> top_raising_inputs(std::string_view record, std::size_t start,
                                                         std::size_t width, std::size_t count,
                                                         std::size_t offset = 0) const;

  private:
    sequence_model() = default;
    sequence_feature_definition definition_;
    std::vector<double> mean_, scale_, coef_;
    double intercept_ = 0.0;
    bool trees_ = false;     // a boosted tree ensemble instead of the logistic regression
    bool explains_ = false;  // trees with the values of their inner nodes
    double baseline_ = 0.0;
    std::vector<regression_tree> trees_list_;
    std::size_t context_flank_ = 0;
    std::optional<chromosome_end_rule> end_rule_;
    std::vector<std::string> default_for_{"predict", "scan"};
    std::vector<double> precision_peaks_, precision_values_;  // peaks descending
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
