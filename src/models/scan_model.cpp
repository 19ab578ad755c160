/*
 * Chooses the model that scores a genome scan and wraps it in a scan_model, whose callbacks are
 * all the scan needs to call. A named model file comes first, then the package's sequence model,
 * then the predictor module's feature-file model. The last is evaluated in C++ when its file
 * agrees with the module, and otherwise in batches through the interpreter. Callbacks for C++
 * models share ownership of the loaded model, so it lives as long as any of them. Failures while
 * choosing become command_failure with an exit code, while those during batch scoring become
 * scan_model_failure.
 */
#include "models/scan_model.hpp"

#include "base/domain.hpp"

#include <filesystem>
#include <utility>

#include "base/command_failure.hpp"
#include "engine/organisms.hpp"
#include "engine/predictor_module.hpp"
#include "models/sequence_model.hpp"

namespace fs = std::filesystem;

namespace tandrel::models {

namespace {

// Optional callbacks are set only when the model supports them, so an empty one tells the caller
// that the answer does not exist for this model.
scan_model sequence_scan_model(const fs::path& file, int species, std::size_t width) {
    std::shared_ptr<const sequence_model> m;
    try {
        m = std::make_shared<const sequence_model>(sequence_model::load(file));
    } catch (const model_error& e) {
        throw command_failure(exit_bad_input, e.what());
    }
    if (m->species_index() != species) {
        throw command_failure(exit_bad_input, file.string() + ": a model for " +
                                                  species_display_name(m->species_index()) +
                                                  ", not for " + species_display_name(species));
    }
    scan_model s;
    s.kind = "sequence";
    s.summary = m->summary();
    s.provenance = m->provenance();
    s.warning = m->warning();
    s.threshold = m->threshold();
    // Another width is still scored; the mismatch is reported as a note and not as an error.
    if (static_cast<std::size_t>(m->window_length()) != width) {
        s.note = "the sequence model was trained on windows of " +
                 std::to_string(m->window_length()) + " bases, not " + std::to_string(width) +
                 "; its probabilities are not calibrated for these";
    }
    s.in_program = true;
    s.scorer.uses_composition = false;  // its letters are all it reads
    s.scorer.per_window = [m](std::string_view window, std::span<const double>) {
        return m->probability(window);
    };
    // A model with a context or an end rule gives different results inside a record than for a
    // lone window, so it needs the record form, which replaces per_window. The offset comes second
    // in the callback but last in probability_in_record.
    if (m->context_flank() > 0 || m->end_rule()) {
        s.scorer.per_window_in_record = [m](std::string_view letters, std::size_t offset,
                                            std::size_t start, std::size_t bases,
                                            std::span<const double>, bool ends) {
            return m->probability_in_record(letters, start, bases, ends, offset);
        };
        s.scorer.reach = m->reach();
    }
    s.at_islands = m->definition().island.has_value();
    if (!m->definition().island) {
        s.best_acs = [m](std::string_view window) {
            return best_acs_match(window, m->definition());
        };
    }
    // top_raising_inputs throws std::logic_error for a model that cannot explain its scores, so
    // the callback is offered only after this check.
    if (m->explains_scores()) {
        s.top_features = [m](std::string_view letters, std::size_t start, std::size_t bases,
                             std::size_t count, std::size_t offset) {
            return m->top_raising_inputs(letters, start, bases, count, offset);
        };
        s.top_features_reach = m->reach();
        s.contribution_units =
            "the trees' score of the peak window (log-odds before the chromosome-end rule and "
            "the Platt calibration) that each feature's splits added along the window's path "
            "down every tree";
    }
    // A model without a precision table answers -1 for every peak, so one probe with 1.0 shows
    // whether there is a table.
    if (m->expected_precision(1.0) >= 0.0) {
        s.expected_precision = [m](double peak) { return m->expected_precision(peak); };
    }
    // The lambda dereferences the optional rule without checking it again; that holds because it
    // is created only when the rule exists and the model is const.
    if (m->end_rule()) {
        s.scorer.chromosome_ends = [m](std::string_view head, std::string_view tail,
                                       std::size_t length) {
            return has_chromosome_ends(head, tail, length, *m->end_rule());
        };
        s.scorer.end_letters = telomere_reach;
    }
    return s;
}

// Text without a newline is returned whole, since find then gives npos.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// The module's description begins with the feature-file model's line and its indented
// details ("  trained on: ..."); those details, without the indent and the model file's own
// line.
std::vector<std::string> feature_model_lines(const std::string& described) {
    // `from` stays on the newline before the line being read. On a last line without a newline
    // `end` is npos: substr cuts the oversized length to the text's end, and the loop then stops.
    // The first line without the two-space indent ends the details.
    std::vector<std::string> lines;
    std::size_t from = described.find('\n');
    while (from != std::string::npos && from + 1 < described.size()) {
        const std::size_t end = described.find('\n', from + 1);
        const std::string line = described.substr(from + 1, end - from - 1);
        if (!line.starts_with("  ")) break;
        const auto text = line.substr(line.find_first_not_of(' '));
        if (!text.starts_with("model file:")) lines.push_back(text);
        from = end;
    }
    return lines;
}

}  // namespace

// Returns null when there is no file, or when its species or threshold differs from the module's;
// the caller then scores through the module. The threshold is compared exactly, because a
// different value means the file is not the model the module is using. Load errors pass to the
// caller.
std::shared_ptr<const feature_model> module_feature_model(const std::string& package, int species,
                                                          double threshold) {
    const auto file = feature_model_file(package, species);
    if (!file) return nullptr;
    auto m = std::make_shared<const feature_model>(feature_model::load(*file));
    if (m->species_index() != species || m->threshold() != threshold) return nullptr;
    return m;
}

// A negative index becomes a huge one in the cast, so at() refuses it like one past the end.
std::string species_display_name(int species) {
    // The binomial, not the window's list, which keeps a historical stray space in one name.
    return std::string(domain::species_names.at(static_cast<std::size_t>(species)));
}

// An empty `kind` lets the sequence model's file decide; "features" skips that model, and
// "sequence" fails if the package has none.
scan_model load_scan_model(int species, const std::string& kind, const std::string& model_file,
                           const std::string& dir, std::size_t width) {
    // A named file overrides both `kind` and the package directory, though it must still be for
    // this species.
    if (!model_file.empty()) return sequence_scan_model(model_file, species, width);
    if (kind != "features") {
        const auto file = sequence_model_file(dir, species);
        // Without a kind, the sequence model answers when its file names it the default for
        // scans.
        bool answers = file.has_value();
        // With an explicit kind the file's "default_for" list is not consulted. With none, a file
        // not listing "scan" leads on to the feature model, but an unreadable one stops the
        // command.
        if (file && kind.empty()) {
            try {
                answers = sequence_model::load(*file).default_for("scan");
            } catch (const model_error& e) {
                throw command_failure(exit_bad_input, e.what());
            }
        }
        if (answers) return sequence_scan_model(*file, species, width);
        if (kind == "sequence") {
            throw command_failure(exit_predictor,
                                  "the package in " + dir + " has no sequence model for " +
                                      species_display_name(species) + " (use --model features)");
        }
    }
    try {
        auto& module = engine::predictor_module::load(dir);
        scan_model s;
        s.kind = "features";
        s.threshold = module.threshold(species, "features");
        s.warning = module.text("warning", species);
        const std::string described = module.text("describe", species);
        s.summary = first_line(described);
        s.provenance = feature_model_lines(described);
        s.scorer.uses_composition = true;
        std::shared_ptr<const feature_model> compiled;
        // A model file that is present but cannot be loaded ends the command instead of falling
        // back to the interpreter.
        try {
            compiled = module_feature_model(dir, species, s.threshold);
        } catch (const model_error& e) {
            throw command_failure(exit_predictor, e.what());
        }
        if (compiled) {
            // The module's own file, evaluated here on every core: the module's bits, with no
            // interpreter call and no second check of vectors this program made.
            s.in_program = true;
            // Only the file units are read here; the window's letters are ignored.
            s.scorer.per_window = [compiled](std::string_view, std::span<const double> units) {
                return compiled->probability(units);
            };
            return s;
        }
        // Runs later, during the scan, when the surrounding try block is gone, so it translates
        // predictor_error itself. It holds the module by reference, so the module must outlive the
        // returned scan_model.
        s.scorer.per_batch = [&module, species](const std::vector<std::vector<double>>& units) {
            try {
                return module.score_vectors(species, units);
            } catch (const engine::predictor_error& e) {
                throw scan_model_failure(e.what());
            }
        };
        return s;
    } catch (const engine::predictor_error& e) {
        throw command_failure(exit_predictor, e.what());
    }
}

}  // namespace tandrel::models
