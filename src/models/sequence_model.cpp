/*
 * Reads a sequence model from a JSON file and scores windows of DNA with it. Loading checks the
 * file field by field and stores the feature definition, classifier and calibration that the const
 * scoring methods use. For a window in a record, inputs_in_record builds the feature vector,
 * score_in_record runs it through the trees or the logistic sum and takes off a chromosome-end
 * penalty, and probability_in_record calibrates that score. attribution_in_record walks the same
 * trees to split a score among the inputs. Callers may pass part of a record, with `offset` giving
 * the position of its first letter.
 */
#include "models/sequence_model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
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
    // Gives an empty string for a parent that is not an object, a missing key or a value that is
    // not a string, so callers test one condition for all three.
    const auto text_of = [](const json& object, const char* key) {
        return object.is_object() && object.contains(key) && object[key].is_string()
                   ? object[key].get<std::string>()
                   : std::string();
    };
    // Indexing a const json by key needs the key to exist; load has already fetched "provenance"
    // through field before it calls this function.
    const json& prov = doc["provenance"];
    if (const auto trained = text_of(prov, "training_data_summary"); !trained.empty())
        lines.push_back("trained on: " + trained);
    if (prov.contains("held_out") && prov["held_out"].is_array() && !prov["held_out"].empty()) {
        std::string held;
        // Entries that are not strings are skipped, and a list with no usable entry gives no line
        // at all.
        for (const json& h : prov["held_out"]) {
            if (h.is_string()) held += (held.empty() ? "" : ", ") + h.get<std::string>();
        }
        if (!held.empty()) lines.push_back("held out of training: " + held);
    }
    std::string built;
    // The parts are joined in this order whatever their order in the file, and an absent part
    // leaves no stray comma.
    for (const char* key : {"date", "code_version", "tool"}) {
        if (const auto t = text_of(prov, key); !t.empty()) built += (built.empty() ? "" : ", ") + t;
    }
    if (!built.empty()) lines.push_back("built: " + built);
    if (!doc.contains("validation") || !doc["validation"].is_object()) return lines;
    const json& val = doc["validation"];
    if (val.contains("figures") && val["figures"].is_array()) {
        for (const json& f : val["figures"]) {
            // One malformed figure is skipped and the rest are still reported: these lines are for
            // reading, so they never make a load fail.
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
            // snprintf cuts the text at the buffer's size, so an absurdly large number in the file
            // shortens the line instead of overrunning it. A value of 0.8125 or so prints with
            // three decimals.
            std::snprintf(figure, sizeof figure, "precision %.3f of called regions",
                          g["region_precision"].get<double>());
            const auto name = text_of(g, "name");
            lines.push_back((name.empty() ? "genome scan" : name) + ": " + figure);
        }
    }
    return lines;
}

// Indexed by species number in sequence_model_file; the size of the list is also the upper bound
// on the species accepted there.
constexpr auto model_stems = domain::model_stems;

// The names pin the meaning of every column: a file written for another feature set
// must not be scored with this one.
void check_names(const fs::path& file, const json& f, const std::vector<std::string>& mine) {
    const json& names = field(file, f, "names", "features");
    if (!names.is_array() || names.size() != mine.size()) {
        fail(file, "features.names must list the " + std::to_string(mine.size()) +
                       " features this program computes");
    }
    // Compared position by position: the right names in another order are refused too, since trees
    // and coefficients refer to inputs by index.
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
    // The single values were bounded above; this checks the definition as a whole, and an empty
    // reply means it is accepted.
    const std::string problem = check_island_definition(i);
    if (!problem.empty()) fail(file, problem);
    check_names(file, f, island_feature_names());
    sequence_feature_definition d;
    // Setting `island` is what selects the family: window_features, window_feature_names and
    // window_feature_count branch on it, and the matrix and core stay unset.
    d.island = i;
    return d;
}

// Reads the "features" object into a definition, checks its values and then its list of names. A
// file without "family" is read as the ACS kind, and an unknown family is refused before any other
// field is read.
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
        // A row is one matrix position, and its four columns are taken in the order of base_code:
        // A, C, G, T.
        const auto row = numbers(file, pwm[i], 4, "acs_pwm.log_odds[" + std::to_string(i) + "]");
        d.pwm.push_back({row[0], row[1], row[2], row[3]});
    }
    d.core = text(file, field(file, f, "acs_core", "features"), "features.acs_core");
    // The bound of 64 is a first, loose one. check_definition then demands fewer mismatches than
    // the core has letters, so a core of 11 letters allows at most 10.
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

// Reads a list of exactly `count` integers, each held to lo..hi. An error names the element, as in
// "classifier.trees[3].left[7]", because the index is appended to `what`.
std::vector<int> whole_numbers(const fs::path& file, const json& v, std::size_t count,
                               const std::string& what, int lo, int hi) {
    if (!v.is_array() || v.size() != count) {
        fail(file, what + " must be a list of " + std::to_string(count) + " whole numbers");
    }
    std::vector<int> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(integer(file, v[i], what + "[" + std::to_string(i) + "]", lo, hi));
    }
    return out;
}

// A tree's nodes come parent first (children at higher indices), so every walk from the
// root ends at a leaf.
regression_tree parse_tree(const fs::path& file, const json& t, std::size_t inputs,
                           const std::string& what) {
    const json& value = field(file, t, "value", what.c_str());
    if (!value.is_array() || value.empty() || value.size() > (1u << 20)) {
        fail(file, what + ".value must be a list of 1 to 1048576 numbers");
    }
    // The length of "value" sets the number of nodes; the four other lists must match it, so one
    // node index is valid in all of them.
    const std::size_t n = value.size();
    const int last = static_cast<int>(n) - 1;
    regression_tree r;
    r.value = numbers(file, value, n, what + ".value");
    r.threshold = numbers(file, field(file, t, "threshold", what.c_str()), n, what + ".threshold");
    // Bounded by the number of inputs, so that x[feature] in the tree walks stays inside the input
    // vector without a check there. `inputs` must therefore already include the context's share.
    r.feature = whole_numbers(file, field(file, t, "feature", what.c_str()), n, what + ".feature",
                              0, static_cast<int>(inputs) - 1);
    r.left = whole_numbers(file, field(file, t, "left", what.c_str()), n, what + ".left", -1, last);
    r.right =
        whole_numbers(file, field(file, t, "right", what.c_str()), n, what + ".right", -1, last);
    for (std::size_t i = 0; i < n; ++i) {
        const int here = static_cast<int>(i);
        // Both children must be -1 for a leaf. A node with one child is refused: with left -1 and
        // right 5 at node 2 it is no leaf, and -1 <= 2 fails the order test. The walks rely on
        // this, as they test `left` alone to find a leaf.
        const bool leaf = r.left[i] < 0 && r.right[i] < 0;
        if (!leaf && (r.left[i] <= here || r.right[i] <= here)) {
            fail(file, what + ": node " + std::to_string(i) +
                           " must be a leaf (left and right -1) or have both children after it");
        }
    }
    return r;
}

}  // namespace

bool has_chromosome_ends(std::string_view record, const chromosome_end_rule& rule) {
    // A record shorter than telomere_reach is passed whole as both head and tail; the two pieces
    // may overlap, which does no harm as each is searched on its own.
    const std::size_t k = std::min(telomere_reach, record.size());
    return has_chromosome_ends(record.substr(0, k), record.substr(record.size() - k), record.size(),
                               rule);
}

// True if the record is long enough by the rule's min_length, whatever its letters, or if a
// telomere-like tract lies near either end. `length` is that of the whole record, while `head` and
// `tail` need hold no more than its outer telomere_reach letters.
bool has_chromosome_ends(std::string_view head, std::string_view tail, std::size_t length,
                         const chromosome_end_rule& rule) {
    if (length >= rule.min_length) return true;
    constexpr std::size_t tract = 20;
    const auto has_tract = [](std::string_view part) {
        // Runs of only A/C and of only G/T; a telomeric tract is rich in C (or G).
        std::size_t ac = 0, c = 0, gt = 0, g = 0;
        for (const char x : part) {
            const bool in_ac = x == 'A' || x == 'C', in_gt = x == 'G' || x == 'T';
            // Each counter pair describes the run ending at this letter, and a letter outside the
            // pair's alphabet resets it, so an N or a lower-case letter breaks both runs.
            ac = in_ac ? ac + 1 : 0;
            c = in_ac ? c + (x == 'C') : 0;
            gt = in_gt ? gt + 1 : 0;
            g = in_gt ? g + (x == 'G') : 0;
            // Richness is measured over the whole run so far and tested again at each letter from
            // the 20th on. A run of 20 with 10 C passes (2 * 10 >= 20); with 9 C it fails, but may
            // still pass further on if more C follow.
            if ((ac >= tract && 2 * c >= ac) || (gt >= tract && 2 * g >= gt)) return true;
        }
        return false;
    };
    // The outermost telomere_reach letters are searched even if the caller passes more. The min
    // keeps the subtraction from wrapping below zero when the tail is shorter than that.
    return has_tract(head.substr(0, telomere_reach)) ||
           has_tract(tail.substr(tail.size() - std::min(tail.size(), telomere_reach)));
}

// Reads the "features" object alone; the format version, classifier and calibration of the file
// are not looked at.
sequence_feature_definition load_feature_definition(const fs::path& file) {
    return parse_definition(file, read_json(file));
}

// Builds the model in a local object and returns it after the last check. The order matters where
// later parts depend on earlier ones: the version decides which fields are read, and the
// definition and context fix the number of inputs before the classifier's lists are measured
// against it.
sequence_model sequence_model::load(const fs::path& file) {
    const json doc = read_json(file);
    if (!doc.is_object()) fail(file, "is not a JSON object");
    const int version = integer(file, field(file, doc, "format_version", "the model"),
                                "format_version", 0, 1 << 30);
    // Version 2 holds a logistic model of the window; 3 adds trees, the window's context and
    // the rule on chromosome ends.
    if (version < 2 || version > domain::sequence_model_format_version) {
        fail(file, "format_version " + std::to_string(version) +
                       " is not a sequence model (this program reads versions 2 to " +
                       std::to_string(domain::sequence_model_format_version) + ")");
    }
    if (text(file, field(file, doc, "kind", "the model"), "kind") != "sequence") {
        fail(file, "kind is not \"sequence\"");
    }
    sequence_model m;
    model_identity id = read_identity(file, doc);
    m.species_index_ = id.species_index;
    m.warning_ = std::move(id.warning);
    m.threshold_ = id.threshold;
    const json& prov = field(file, doc, "provenance", "the model");
    m.summary_ = text(file, field(file, prov, "summary", "provenance"), "provenance.summary");
    // Must come after the field call for "provenance" above, which establishes that the key
    // exists.
    m.provenance_ = provenance_lines(doc);
    const json& window = field(file, doc, "window", "the model");
    m.window_length_ =
        integer(file, field(file, window, "length", "window"), "window.length", 1, 1 << 20);
    m.window_step_ =
        integer(file, field(file, window, "step", "window"), "window.step", 1, 1 << 20);

    m.definition_ = parse_definition(file, doc);
    // The number of inputs the classifier must be written for. The ACS family gives 16, and a
    // context doubles that to 32, since the same features are computed a second time over the
    // wider stretch.
    std::size_t count = window_feature_count(m.definition_);
    if (version >= 3) {
        const json& ctx = field(file, doc, "context", "the model");
        // From version 3 on the "context" key must be present, and null says that the model has
        // none. A version 2 file skips this whole block, so the members set here keep their
        // initial values.
        if (!ctx.is_null()) {
            m.context_flank_ = static_cast<std::size_t>(
                integer(file, field(file, ctx, "flank", "context"), "context.flank", 1, 1 << 20));
            count *= 2;
        }
        if (doc.contains("default_for")) {
            const json& jobs = doc.at("default_for");
            if (!jobs.is_array()) fail(file, "default_for must be a list of jobs");
            // A list in the file replaces the initial value instead of adding to it, so an empty
            // list leaves the model the default for no job; without the key the initial value
            // stands.
            m.default_for_.clear();
            for (const auto& j : jobs) {
                if (!j.is_string() || (j != "predict" && j != "scan")) {
                    fail(file, "default_for may list only \"predict\" and \"scan\"");
                }
                m.default_for_.push_back(j.get<std::string>());
            }
        }
        if (doc.contains("rank_precision") && !doc.at("rank_precision").is_null()) {
            const json& rp = doc.at("rank_precision");
            const json& peaks = field(file, rp, "peak", "rank_precision");
            if (!peaks.is_array() || peaks.empty() || peaks.size() > 100000) {
                fail(file, "rank_precision.peak must be a list of 1 to 100000 numbers");
            }
            m.precision_peaks_ = numbers(file, peaks, peaks.size(), "rank_precision.peak");
            m.precision_values_ = numbers(file, field(file, rp, "precision", "rank_precision"),
                                          peaks.size(), "rank_precision.precision");
            for (std::size_t i = 0; i < peaks.size(); ++i) {
                // Equal neighbouring peaks are allowed, rising ones are not, because
                // expected_precision scans from the top and stops at the first peak low enough.
                // The range test is written as a negation so that a NaN is refused as well.
                if ((i > 0 && m.precision_peaks_[i] > m.precision_peaks_[i - 1]) ||
                    !(m.precision_values_[i] >= 0.0 && m.precision_values_[i] <= 1.0)) {
                    fail(file,
                         "rank_precision must list peaks from the highest down, with "
                         "precisions in 0..1");
                }
            }
        }
        const json& ends = field(file, doc, "chromosome_ends", "the model");
        // As with "context", the key is required and null means no rule; end_rule_ then stays
        // empty and no penalty is taken off.
        if (!ends.is_null()) {
            chromosome_end_rule r;
            r.distance = static_cast<std::size_t>(
                integer(file, field(file, ends, "distance", "chromosome_ends"),
                        "chromosome_ends.distance", 0, 1 << 30));
            r.penalty = number(file, field(file, ends, "penalty", "chromosome_ends"),
                               "chromosome_ends.penalty");
            r.min_length = static_cast<std::size_t>(
                integer(file, field(file, ends, "min_length", "chromosome_ends"),
                        "chromosome_ends.min_length", 1, 1 << 30));
            m.end_rule_ = r;
        }
    }
    // The format keeps the key; a model reads its window's letters only.
    if (!field(file, doc, "composition", "the model").is_null()) {
        fail(file, "composition must be null");
    }
    const json& cl = field(file, doc, "classifier", "the model");
    const std::string kind = text(file, field(file, cl, "kind", "classifier"), "classifier.kind");
    const json& tr = field(file, doc, "transform", "the model");
    // A version 2 file with "trees" goes to the other branch and is refused there, as that version
    // knows logistic models alone.
    if (kind == "trees" && version >= 3) {
        // Trees compare raw inputs; nothing to standardise.
        if (!tr.is_null()) fail(file, "transform must be null for a tree ensemble");
        m.trees_ = true;
        m.baseline_ =
            number(file, field(file, cl, "baseline", "classifier"), "classifier.baseline");
        const json& trees = field(file, cl, "trees", "classifier");
        if (!trees.is_array() || trees.empty() || trees.size() > 100000) {
            fail(file, "classifier.trees must be a list of 1 to 100000 trees");
        }
        for (std::size_t i = 0; i < trees.size(); ++i) {
            // `count` already includes the context inputs here, so a split may use either half of
            // the input vector.
            m.trees_list_.push_back(
                parse_tree(file, trees[i], count, "classifier.trees[" + std::to_string(i) + "]"));
        }
        // Files written before the inner values were kept hold 0 at every inner node.
        for (const auto& t : m.trees_list_) {
            for (std::size_t i = 0; i < t.value.size(); ++i) {
                // One inner node with a value other than 0 marks the whole model as able to
                // explain its scores. attribution_in_record depends on this flag, because with
                // zeros at the inner nodes the steps along a path would carry no meaning.
                if (t.left[i] >= 0 && t.value[i] != 0.0) m.explains_ = true;
            }
        }
    } else {
        if (kind != "logistic") {
            fail(file, version >= 3 ? "classifier.kind is not \"logistic\" or \"trees\""
                                    : "classifier.kind is not \"logistic\"");
        }
        if (text(file, field(file, tr, "kind", "transform"), "transform.kind") != "standardise") {
            fail(file, "transform.kind is not \"standardise\"");
        }
        m.mean_ = numbers(file, field(file, tr, "mean", "transform"), count, "transform.mean");
        m.scale_ = numbers(file, field(file, tr, "scale", "transform"), count, "transform.scale");
        for (double s : m.scale_) {
            // score_in_record divides by the scale, so zero is refused; the negated test catches
            // NaN too.
            if (!(s > 0.0)) fail(file, "every transform.scale must be positive");
        }
        m.coef_ = numbers(file, field(file, cl, "coef", "classifier"), count, "classifier.coef");
        m.intercept_ =
            number(file, field(file, cl, "intercept", "classifier"), "classifier.intercept");
    }
    const json& cal = field(file, doc, "calibration", "the model");
    if (text(file, field(file, cal, "kind", "calibration"), "calibration.kind") != "platt") {
        fail(file, "calibration.kind is not \"platt\"");
    }
    // The two Platt parameters are used in probability_in_record alone; score_in_record and the
    // attributions stay on the uncalibrated scale.
    m.cal_a_ = number(file, field(file, cal, "a", "calibration"), "calibration.a");
    m.cal_b_ = number(file, field(file, cal, "b", "calibration"), "calibration.b");
    return m;
}

namespace {

// The context of a window: widened by `flank` each side, cut at the record's ends and at
// the nearest letter that is not A, C, G or T.
// `record` holds the record's letters from `offset` on; `start` counts from the first. The
// context must lie in the letters held.
std::string_view context_of(std::string_view record, std::size_t offset, std::size_t start,
                            std::size_t width, std::size_t flank) {
    const auto acgt = [](char c) { return c == 'A' || c == 'C' || c == 'G' || c == 'T'; };
    // Positions count from the start of the full record, and `offset` is subtracted just where
    // `record` is indexed. With offset 1000, 600 letters held, start 1200, width 100 and flank
    // 150, the context runs from 1050 to 1450; an N at 1100 moves its start to 1101.
    const std::size_t known = offset + record.size();
    std::size_t lo = start >= flank ? start - flank : 0;
    // The end of the letters held is taken as the end of the record. Missing letters on the left
    // throw below, but on the right they just shorten the context, so the caller must hold `flank`
    // letters past the window unless the record ends sooner.
    std::size_t hi = std::min(known, start + width + flank);
    if (lo < offset)
        throw std::invalid_argument("the window's context begins before the letters held");
    // Goes outward from the window, so the first bad letter met is the nearest one and the context
    // stays one unbroken stretch. The window's own letters are not examined here.
    for (std::size_t i = start; i > lo; --i) {
        if (!acgt(record[i - 1 - offset])) {
            lo = i;
            break;
        }
    }
    for (std::size_t i = start + width; i < hi; ++i) {
        if (!acgt(record[i - offset])) {
            hi = i;
            break;
        }
    }
    return record.substr(lo - offset, hi - lo);
}

}  // namespace

std::vector<double> sequence_model::inputs_in_record(std::string_view record, std::size_t start,
                                                     std::size_t width, std::size_t offset) const {
    // Written with subtractions so that a huge start or width cannot wrap round in a sum. The
    // order of the tests matters: start - offset is meaningful once start >= offset is known, and
    // the last difference once start lies within the letters held.
    if (start < offset || start - offset > record.size() ||
        width > record.size() - (start - offset)) {
        throw std::invalid_argument("the window does not lie inside its record");
    }
    const std::size_t k = window_feature_count(definition_);
    // The window's features fill the first k places and those of its context the next k, the
    // layout that input_names and the loaded classifier share.
    std::vector<double> x(context_flank_ > 0 ? 2 * k : k);
    window_features(record.substr(start - offset, width), definition_,
                    std::span<double>(x.data(), k));
    if (context_flank_ > 0) {
        window_features(context_of(record, offset, start, width, context_flank_), definition_,
                        std::span<double>(x.data() + k, k));
    }
    return x;
}

double sequence_model::probability(std::string_view sequence) const {
    // The sequence serves as both record and window, so a model with a context sees the same
    // letters twice and both halves of its inputs agree. The chromosome-end penalty is switched
    // off.
    return probability_in_record(sequence, 0, sequence.size(), false);
}

std::vector<std::string> sequence_model::input_names() const {
    std::vector<std::string> names = window_feature_names(definition_);
    if (context_flank_ > 0) {
        // Taken before the loop, because the list grows inside it and would otherwise never come
        // to an end.
        const std::size_t k = names.size();
        for (std::size_t i = 0; i < k; ++i) names.push_back("context_" + names[i]);
    }
    return names;
}

std::size_t sequence_model::reach() const {
    // A caller that holds this many letters on either side of a window, or up to the record's end,
    // satisfies both context_of and the distance test in score_in_record. With a flank of 1000 and
    // a distance of 400 it is 1000.
    return std::max(context_flank_, end_rule_ ? end_rule_->distance : std::size_t{0});
}

// Splits the tree score among the inputs: each step from a node to its child credits the change in
// value to the feature split on. With root 0.10, child 0.25 and leaf 0.05, the first feature gets
// +0.15 and the second -0.20. The steps of a path add up to leaf minus root, so baseline plus
// contributions equals the score, up to rounding. The chromosome-end penalty is not part of it.
score_attribution sequence_model::attribution_in_record(std::string_view record, std::size_t start,
                                                        std::size_t width,
                                                        std::size_t offset) const {
    // Logistic models end up here too, since load sets explains_ in its tree branch alone.
    if (!explains_) {
        throw std::logic_error("the model file keeps no values of inner tree nodes");
    }
    const std::vector<double> x = inputs_in_record(record, start, width, offset);
    score_attribution a;
    a.contribution.assign(x.size(), 0.0);
    a.baseline = baseline_;
    a.score = baseline_;
    for (const auto& t : trees_list_) {
        a.baseline += t.value[0];
        std::size_t node = 0;
        while (t.left[node] >= 0) {
            const auto f = static_cast<std::size_t>(t.feature[node]);
            // The same rule as in score_in_record, with equality going left; if the two differed,
            // the explanation would follow another path than the score.
            const auto next =
                static_cast<std::size_t>(x[f] <= t.threshold[node] ? t.left[node] : t.right[node]);
            a.contribution[f] += t.value[next] - t.value[node];
            node = next;
        }
        a.score += t.value[node];
    }
    return a;
}

// Lists at most `count` inputs that pushed the score up, the largest push first. Inputs with a
// zero or negative contribution are left out, so the result may be shorter or empty.
std::vector<feature_contribution> sequence_model::top_raising_inputs(std::string_view record,
                                                                     std::size_t start,
                                                                     std::size_t width,
                                                                     std::size_t count,
                                                                     std::size_t offset) const {
    const score_attribution a = attribution_in_record(record, start, width, offset);
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < a.contribution.size(); ++i) {
        if (a.contribution[i] > 0.0) order.push_back(i);
    }
    // Stable, so inputs with equal contributions keep their feature order and the output does not
    // vary between runs.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
        return a.contribution[i] > a.contribution[j];
    });
    if (order.size() > count) order.resize(count);
    const std::vector<std::string> names = input_names();
    std::vector<feature_contribution> top;
    for (const std::size_t i : order) top.push_back({names[i], a.contribution[i]});
    return top;
}

double sequence_model::probability_in_record(std::string_view record, std::size_t start,
                                             std::size_t width, bool chromosome_ends,
                                             std::size_t offset) const {
    // The chromosome-end penalty is already in the score at this point, so it acts before
    // calibration and the result is still a calibrated probability.
    return platt_probability(cal_a_, cal_b_,
                             score_in_record(record, start, width, chromosome_ends, offset));
}

double sequence_model::score_in_record(std::string_view record, std::size_t start,
                                       std::size_t width, bool chromosome_ends,
                                       std::size_t offset) const {
    const std::vector<double> x = inputs_in_record(record, start, width, offset);
    const std::size_t k = x.size();
    double s = 0.0;
    if (trees_) {
        // The baseline, then each tree's leaf added in order: scikit-learn's order.
        s = baseline_;
        for (const auto& t : trees_list_) {
            std::size_t node = 0;
            // Ends for any loaded tree: parse_tree made sure that children have higher indices
            // than their parent and that a node with left >= 0 has a right child as well.
            while (t.left[node] >= 0) {
                node = static_cast<std::size_t>(x[static_cast<std::size_t>(t.feature[node])] <=
                                                        t.threshold[node]
                                                    ? t.left[node]
                                                    : t.right[node]);
            }
            s += t.value[node];
        }
    } else {
        // Standardised terms summed in feature order, as the Python mirror does.
        s = intercept_;
        for (std::size_t i = 0; i < k; ++i) s += coef_[i] * ((x[i] - mean_[i]) / scale_[i]);
    }
    // Needs both the caller's flag and a rule in the model. The caller decides the flag for the
    // record, for which has_chromosome_ends gives the test.
    if (chromosome_ends && end_rule_) {
        const std::size_t centre = start + width / 2;
        // Letters held past the window reach the end, or farther than the rule's distance.
        const std::size_t to_end = std::min(centre, offset + record.size() - centre);
        // The full penalty or none, with no grading by distance. With start 100 and width 100 the
        // centre is 150, so a distance of 151 or more brings the penalty and one of 150 does not.
        if (to_end < end_rule_->distance) s -= end_rule_->penalty;
    }
    return s;
}

// Looks up the precision tabulated for a peak score, without interpolation; -1 means that the
// model has no table. With peaks 9, 7, 4 and precisions 0.9, 0.8, 0.5, a peak of 7.5 gives 0.8,
// one of 10 gives 0.9, and one of 2 falls back to the last entry, 0.5.
double sequence_model::expected_precision(double peak) const {
    if (precision_peaks_.empty()) return -1.0;
    // The first tabulated rank whose peak is not above `peak` (a region ranks at least
    // that low), or the last.
    std::size_t k = 0;
    while (k + 1 < precision_peaks_.size() && precision_peaks_[k] > peak) ++k;
    return precision_values_[k];
}

std::optional<fs::path> sequence_model_file(const std::string& package_dir, int species) {
    // The sign is tested first, as a negative species would turn into a huge index in the cast
    // below.
    if (species < 0 || species >= static_cast<int>(model_stems.size())) return std::nullopt;
    fs::path p = fs::path(package_dir) / "models" /
                 (std::string(model_stems[static_cast<std::size_t>(species)]) +
                  std::string(domain::sequence_model_suffix));
    // The overload with an error code does not throw on a file system error, so a path that is
    // missing or cannot be examined also gives nullopt.
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    return p;
}

}  // namespace tandrel::models
