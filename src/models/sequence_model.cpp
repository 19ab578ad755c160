#include "models/sequence_model.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/domain.hpp"
#include "detail/model_json.hpp"
#include "models/platt.hpp"

namespace tandrel::models {

namespace {

namespace fs = std::filesystem;
using namespace detail;

// The provenance and validation fields a reader of a scan wants, as lines; a field the file
// lacks (or holds as another kind) gives no line.
std::vector<std::string> provenance_lines(const json& doc) {
    std::vector<std::string> lines;
    const auto text_of = [](const json& object, const char* key) {
        return object.is_object() && object.contains(key) && object[key].is_string()
                   ? object[key].get<std::string>()
                   : std::string();
    };
    const json& prov = doc["provenance"];
    if (const auto trained = text_of(prov, "training_data_summary"); !trained.empty())
        lines.push_back("trained on: " + trained);
    if (prov.contains("held_out") && prov["held_out"].is_array() && !prov["held_out"].empty()) {
        std::string held;
        for (const json& h : prov["held_out"]) {
            if (h.is_string()) held += (held.empty() ? "" : ", ") + h.get<std::string>();
        }
        if (!held.empty()) lines.push_back("held out of training: " + held);
    }
    std::string built;
    for (const char* key : {"date", "code_version", "tool"}) {
        if (const auto t = text_of(prov, key); !t.empty()) built += (built.empty() ? "" : ", ") + t;
    }
    if (!built.empty()) lines.push_back("built: " + built);
    if (!doc.contains("validation") || !doc["validation"].is_object()) return lines;
    const json& val = doc["validation"];
    if (val.contains("figures") && val["figures"].is_array()) {
        for (const json& f : val["figures"]) {
            if (!f.is_object() || !f.contains("auc") || !f["auc"].is_number()) continue;
            char auc[32];
            std::snprintf(auc, sizeof auc, "AUC %.3f", f["auc"].get<double>());
            const auto name = text_of(f, "name");
            lines.push_back((name.empty() ? "validation" : name) + ": " + auc);
        }
    }
    if (val.contains("genome_scan") && val["genome_scan"].is_array()) {
        for (const json& g : val["genome_scan"]) {
            if (!g.is_object() || !g.contains("region_precision") ||
                !g["region_precision"].is_number()) {
                continue;
            }
            char figure[64];
            std::snprintf(figure, sizeof figure, "precision %.3f of called regions",
                          g["region_precision"].get<double>());
            const auto name = text_of(g, "name");
            lines.push_back((name.empty() ? "genome scan" : name) + ": " + figure);
        }
    }
    return lines;
}

constexpr auto model_stems = domain::model_stems;

// The names pin the meaning of every column: a file written for another feature set
// must not be scored with this one.
void check_names(const fs::path& file, const json& f, const std::vector<std::string>& mine) {
    const json& names = field(file, f, "names", "features");
    if (!names.is_array() || names.size() != mine.size()) {
        fail(file, "features.names must list the " + std::to_string(mine.size()) +
                       " features this program computes");
    }
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (!names[i].is_string() || names[i].get<std::string>() != mine[i]) {
            fail(file, "features.names[" + std::to_string(i) + "] is not '" + mine[i] + "'");
        }
    }
}

// The AT-island family: origins without a motif, described by their AT content and runs.
sequence_feature_definition parse_island_definition(const fs::path& file, const json& f) {
    island_feature_definition i;
    i.profile_short = integer(file, field(file, f, "profile_short", "features"),
                              "features.profile_short", 1, 100000);
    i.profile_long = integer(file, field(file, f, "profile_long", "features"),
                             "features.profile_long", 1, 100000);
    i.tract_min =
        integer(file, field(file, f, "tract_min", "features"), "features.tract_min", 1, 1000);
    i.at_run_min =
        integer(file, field(file, f, "at_run_min", "features"), "features.at_run_min", 1, 1000);
    const std::string problem = check_island_definition(i);
    if (!problem.empty()) fail(file, problem);
    check_names(file, f, island_feature_names());
    sequence_feature_definition d;
    d.island = i;
    return d;
}

sequence_feature_definition parse_definition(const fs::path& file, const json& doc) {
    const json& f = field(file, doc, "features", "the file");
    if (f.is_object() && f.contains("family")) {
        const std::string family = text(file, f.at("family"), "features.family");
        if (family == "at_island") return parse_island_definition(file, f);
        if (family != "acs") fail(file, "features.family must be \"acs\" or \"at_island\"");
    }
    sequence_feature_definition d;
    const json& pwm = field(file, field(file, f, "acs_pwm", "features"), "log_odds", "acs_pwm");
    if (!pwm.is_array() || pwm.empty()) fail(file, "acs_pwm.log_odds must be a list of rows");
    for (std::size_t i = 0; i < pwm.size(); ++i) {
        const auto row = numbers(file, pwm[i], 4, "acs_pwm.log_odds[" + std::to_string(i) + "]");
        d.pwm.push_back({row[0], row[1], row[2], row[3]});
    }
    d.core = text(file, field(file, f, "acs_core", "features"), "features.acs_core");
    d.core_mismatches = integer(file, field(file, f, "core_mismatches", "features"),
                                "features.core_mismatches", 0, 64);
    d.b_side = integer(file, field(file, f, "b_side", "features"), "features.b_side", 0, 100000);
    d.c_side = integer(file, field(file, f, "c_side", "features"), "features.c_side", 0, 100000);
    d.tract_min =
        integer(file, field(file, f, "tract_min", "features"), "features.tract_min", 1, 1000);
    const std::string problem = check_definition(d);
    if (!problem.empty()) fail(file, problem);
    check_names(file, f, sequence_feature_names());
    return d;
}

}  // namespace

sequence_feature_definition load_feature_definition(const fs::path& file) {
    return parse_definition(file, read_json(file));
}

sequence_model sequence_model::load(const fs::path& file) {
    const json doc = read_json(file);
    if (!doc.is_object()) fail(file, "is not a JSON object");
    const int version = integer(file, field(file, doc, "format_version", "the model"),
                                "format_version", 0, 1 << 30);
    if (version != domain::sequence_model_format_version) {
        fail(file, "format_version " + std::to_string(version) +
                       " is not a sequence model (this program reads version " +
                       std::to_string(domain::sequence_model_format_version) + ")");
    }
    if (text(file, field(file, doc, "kind", "the model"), "kind") != "sequence") {
        fail(file, "kind is not \"sequence\"");
    }
    sequence_model m;
    m.species_index_ =
        integer(file, field(file, doc, "species_index", "the model"), "species_index", 0, 3);
    const json& validated = field(file, doc, "validated", "the model");
    if (!validated.is_boolean()) fail(file, "validated must be true or false");
    m.warning_ = text(file, field(file, doc, "warning", "the model"), "warning");
    if (validated.get<bool>() == !m.warning_.empty()) {
        fail(file, "a model carries a warning exactly when it is not validated");
    }
    m.threshold_ = number(file, field(file, doc, "threshold", "the model"), "threshold");
    if (!(m.threshold_ > 0.0 && m.threshold_ < 1.0)) fail(file, "threshold lies outside (0, 1)");
    const json& prov = field(file, doc, "provenance", "the model");
    m.summary_ = text(file, field(file, prov, "summary", "provenance"), "provenance.summary");
    m.provenance_ = provenance_lines(doc);
    const json& window = field(file, doc, "window", "the model");
    m.window_length_ =
        integer(file, field(file, window, "length", "window"), "window.length", 1, 1 << 20);
    m.window_step_ =
        integer(file, field(file, window, "step", "window"), "window.step", 1, 1 << 20);

    m.definition_ = parse_definition(file, doc);
    const std::size_t count = window_feature_count(m.definition_);
    // The format keeps the key; a model reads its window's letters only.
    if (!field(file, doc, "composition", "the model").is_null()) {
        fail(file, "composition must be null");
    }
    const json& tr = field(file, doc, "transform", "the model");
    if (text(file, field(file, tr, "kind", "transform"), "transform.kind") != "standardise") {
        fail(file, "transform.kind is not \"standardise\"");
    }
    m.mean_ = numbers(file, field(file, tr, "mean", "transform"), count, "transform.mean");
    m.scale_ = numbers(file, field(file, tr, "scale", "transform"), count, "transform.scale");
    for (double s : m.scale_) {
        if (!(s > 0.0)) fail(file, "every transform.scale must be positive");
    }
    const json& cl = field(file, doc, "classifier", "the model");
    if (text(file, field(file, cl, "kind", "classifier"), "classifier.kind") != "logistic") {
        fail(file, "classifier.kind is not \"logistic\"");
    }
    m.coef_ = numbers(file, field(file, cl, "coef", "classifier"), count, "classifier.coef");
    m.intercept_ = number(file, field(file, cl, "intercept", "classifier"), "classifier.intercept");
    const json& cal = field(file, doc, "calibration", "the model");
    if (text(file, field(file, cal, "kind", "calibration"), "calibration.kind") != "platt") {
        fail(file, "calibration.kind is not \"platt\"");
    }
    m.cal_a_ = number(file, field(file, cal, "a", "calibration"), "calibration.a");
    m.cal_b_ = number(file, field(file, cal, "b", "calibration"), "calibration.b");
    return m;
}

double sequence_model::probability(std::string_view sequence) const {
    const std::size_t k = window_feature_count(definition_);
    static_assert(island_feature_count <= motif_feature_count);
    std::array<double, motif_feature_count> motif{};
    window_features(sequence, definition_, std::span<double>(motif.data(), k));
    // Standardised terms summed in feature order, as the Python mirror does.
    double s = intercept_;
    for (std::size_t i = 0; i < k; ++i) s += coef_[i] * ((motif[i] - mean_[i]) / scale_[i]);
    return platt_probability(cal_a_, cal_b_, s);
}

std::optional<fs::path> sequence_model_file(const std::string& package_dir, int species) {
    if (species < 0 || species >= static_cast<int>(model_stems.size())) return std::nullopt;
    fs::path p = fs::path(package_dir) / "models" /
                 (std::string(model_stems[static_cast<std::size_t>(species)]) +
                  std::string(domain::sequence_model_suffix));
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

}  // namespace tandrel::models
