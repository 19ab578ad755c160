/*
 * Loads a logistic regression from a model file and evaluates it on one vector of PseKNC and
 * Markov values. load does the work that does not depend on the vector: it checks the fields,
 * folds mean and scale into weights and one constant, and tabulates the PseKNC transform. score
 * then combines these with the vector, and probability passes the score to the Platt sigmoid. Both
 * stages use exact_sum; load turns its exceptions into model_error, while score lets them through.
 */
#include "models/feature_model.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <stdexcept>
#include <system_error>

#include "detail/model_json.hpp"
#include "models/platt.hpp"
#include "models/sequence_model.hpp"

namespace tandrel::models {

namespace {

namespace fs = std::filesystem;
using namespace detail;

constexpr std::size_t value_count = domain::feature_count;

// How the module transforms a value before standardising it.
bool is_log1p(const fs::path& file, const json& transform, const char* block) {
    const std::string g =
        text(file, field(file, transform, block, "transform"), std::string("transform.") + block);
    if (g != "identity" && g != "log1p") {
        fail(file, std::string("transform.") + block + " must be \"identity\" or \"log1p\"");
    }
    return g == "log1p";
}

double transformed(double x, bool log1p) {
    return log1p ? std::log1p(x) : x;
}

}  // namespace

double exact_sum(std::span<const double> values) {
    // Shewchuk's partials, step for step as CPython's math.fsum: the partials hold the sum
    // exactly, in increasing magnitude and without overlap; the last step rounds half to even
    // across partials.
    std::vector<double> partials;
    double special_sum = 0.0, inf_sum = 0.0;
    for (const double value : values) {
        double x = value;
        std::size_t i = 0;
        for (std::size_t j = 0; j < partials.size(); ++j) {
            double y = partials[j];
            // With the larger magnitude in x, hi - x is exact and lo is precisely what rounding x
            // + y lost.
            if (std::fabs(x) < std::fabs(y)) std::swap(x, y);
            const double hi = x + y;
            const double lo = y - (hi - x);
            // i never passes j, so the surviving partials are packed in place. For 1e100, 1,
            // -1e100 they go from [1e100] to [1, 1e100] to [1], where plain addition would end at
            // 0.
            if (lo != 0.0) partials[i++] = lo;
            x = hi;
        }
        partials.resize(i);
        if (x == 0.0) continue;
        if (!std::isfinite(x)) {
            // From a NaN or infinity among the values, or from an overflow of finite ones.
            if (std::isfinite(value)) throw std::overflow_error("intermediate overflow in fsum");
            // Holds infinities only, so it turns NaN only when both signs occur; a NaN among the
            // values goes to special_sum alone.
            if (std::isinf(value)) inf_sum += value;
            special_sum += value;
            partials.clear();
        } else {
            partials.push_back(x);
        }
    }
    if (special_sum != 0.0) {  // NaN included
        if (std::isnan(inf_sum)) throw std::domain_error("-inf + inf in fsum");
        return special_sum;
    }
    double hi = 0.0;
    std::size_t n = partials.size();
    if (n > 0) {
        hi = partials[--n];
        double lo = 0.0;
        // Adds from the largest down and stops at the first inexact step: the partials left over
        // matter only in a tie.
        while (n > 0) {
            const double x = hi;
            const double y = partials[--n];
            hi = x + y;
            lo = y - (hi - x);
            if (lo != 0.0) break;
        }
        // If lo is exactly half a unit in the last place, rounding went to even without seeing the
        // rest; a remainder of lo's sign puts the true sum past the tie. 1 + 2^-53 + 2^-106 first
        // gives 1 and becomes 1 + 2^-52 here.
        if (n > 0 && ((lo < 0.0 && partials[n - 1] < 0.0) || (lo > 0.0 && partials[n - 1] > 0.0))) {
            const double y = lo * 2.0;
            const double x = hi + y;
            if (y == x - hi) hi = x;
        }
    }
    return hi;
}

feature_model feature_model::load(const fs::path& file) {
    const json doc = read_json(file);
    if (!doc.is_object()) fail(file, "is not a JSON object");
    const int version = integer(file, field(file, doc, "format_version", "the model"),
                                "format_version", 0, 1 << 30);
    const auto& versions = domain::feature_model_format_versions;
    if (std::find(versions.begin(), versions.end(), version) == versions.end()) {
        fail(file, "format_version " + std::to_string(version) +
                       " is not supported for a feature-file model");
    }
    // Version 2 has to state its kind; another accepted version passes without one.
    if (version == 2 && (!doc.contains("kind") || doc.at("kind") != "features")) {
        fail(file, "kind is not \"features\"");
    }
    feature_model m;
    model_identity id = read_identity(file, doc);
    m.species_index_ = id.species_index;
    m.warning_ = std::move(id.warning);
    m.threshold_ = id.threshold;
    const json& cal = field(file, doc, "calibration", "the model");
    if (text(file, field(file, cal, "kind", "calibration"), "calibration.kind") != "platt") {
        fail(file, "calibration.kind is not \"platt\"");
    }
    m.cal_a_ = number(file, field(file, cal, "a", "calibration"), "calibration.a");
    m.cal_b_ = number(file, field(file, cal, "b", "calibration"), "calibration.b");

    const json& lr = field(file, doc, "model", "the model");
    if (text(file, field(file, lr, "kind", "model"), "model.kind") != "logistic") {
        fail(file, "model.kind is not \"logistic\"");
    }
    const json& tr = field(file, lr, "transform", "model");
    const bool log1p_pseknc = is_log1p(file, tr, "pseknc");
    m.log1p_markov_ = is_log1p(file, tr, "markov");
    const auto mean = numbers(file, field(file, lr, "mean", "model"), value_count, "model.mean");
    const auto scale = numbers(file, field(file, lr, "scale", "model"), value_count, "model.scale");
    const auto coef = numbers(file, field(file, lr, "coef", "model"), value_count, "model.coef");
    const double intercept = number(file, field(file, lr, "intercept", "model"), "model.intercept");
    const auto fill =
        numbers(file, field(file, lr, "markov_fill", "model"), markov_count, "model.markov_fill");
    // The scales are divisors below, so zero has to be refused first.
    for (double s : scale) {
        if (!(s > 0.0)) fail(file, "every model.scale must be positive");
    }

    // The standardisation folded into the weights, s = c + sum(w_i g(x_i)), as the module
    // folds it: the same weights, the same constant.
    std::vector<double> w(value_count), wm(value_count);
    // w (g - mean) splits into w g and a fixed w mean: coef 2, scale 4, mean 3 give w = 0.5 and
    // 1.5 to take off the intercept.
    for (std::size_t i = 0; i < value_count; ++i) {
        w[i] = coef[i] / scale[i];
        wm[i] = w[i] * mean[i];
    }
    try {
        m.constant_ = intercept - exact_sum(wm);
    } catch (const std::exception&) {
        fail(file, "the weighted means overflow: the numbers of the model are too large");
    }
    m.w_pseknc_.assign(w.begin(), w.begin() + pseknc_count);
    for (std::size_t i = 0; i < markov_count; ++i) {
        m.w_markov_[i] = w[pseknc_count + i];
        // log1p(-1) is minus infinity and below that NaN, so such a fill is refused, but only when
        // the transform applies.
        if (m.log1p_markov_ && !(fill[i] > -1.0)) {
            fail(file,
                 "model.markov_fill[" + std::to_string(i) + "] is outside the domain of log1p");
        }
        m.fill_g_[i] = transformed(fill[i], m.log1p_markov_);
    }
    for (std::size_t k = 0; k < m.g_table_.size(); ++k) {
        // score picks entries by the value itself, so g_table_[250] is the transform of 250
        // thousandths.
        m.g_table_[k] = transformed(static_cast<double>(k), log1p_pseknc);
    }
    return m;
}

double feature_model::score(std::span<const double> file_units) const {
    std::array<double, pseknc_count> terms;
    for (std::size_t i = 0; i < pseknc_count; ++i) {
        // The value becomes an unchecked index, so it must lie in 0..1000; a fraction would be cut
        // off.
        terms[i] = w_pseknc_[i] * g_table_[static_cast<std::size_t>(file_units[i])];
    }
    double s = exact_sum(terms);
    for (std::size_t i = 0; i < markov_count; ++i) {
        const double x = file_units[pseknc_count + i];
        // A NaN Markov value takes the fill, already transformed by load. The order of these
        // additions fixes the rounding, so reordering them can change the last bits.
        s += w_markov_[i] * (std::isnan(x) ? fill_g_[i] : transformed(x, log1p_markov_));
    }
    return constant_ + s;
}

double feature_model::probability(std::span<const double> file_units) const {
    return platt_probability(cal_a_, cal_b_, score(file_units));
}

std::optional<fs::path> feature_model_file(const std::string& package_dir, int species) {
    if (species < 0 || species >= static_cast<int>(domain::model_stems.size())) return std::nullopt;
    fs::path p = fs::path(package_dir) / "models" /
                 (std::string(domain::model_stems[static_cast<std::size_t>(species)]) + ".json");
    std::error_code ec;
    // With ec, a filesystem error counts as no file instead of throwing.
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

}  // namespace tandrel::models
