#pragma once
/// The predictor module "pelvex" inside the one embedded interpreter of the process.
///
/// CPython runs once per process and imports a module once: the module, its model files and
/// its search path belong to the process, not to an engine object. This class says so: it is
/// the single process-wide object holding the interpreter with pelvex imported from one
/// package folder. Asking for another folder later is an error, never a silent reuse of the
/// first. Python-free header.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/api.hpp"
#include "features/feature_file.hpp"

namespace tandrel::engine {

using tandrel::to_file_units;  // the predictor scores what a feature file holds

/// A failure of the interpreter or the predictor module; what() names the call or the
/// folder and the Python exception, one line ("pelvex.score_vectors: ValueError: ...").
class predictor_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class predictor_module {
  public:
    /// The module imported from `package_dir` (with the interpreter's standard library). The
    /// first call starts the interpreter and imports pelvex; later calls with the same
    /// folder return the same object. Throws predictor_error when the interpreter cannot
    /// start, pelvex cannot be imported (both final for the process), or when the module was
    /// already asked for from another folder.
    static predictor_module& load(const std::string& package_dir);
    /// As above with an explicit module search path (package folder, then library folders).
    static predictor_module& load(const API::search_path& path);

    /// Async-signal-safe: makes the running (or next) interpreter call raise
    /// KeyboardInterrupt, so that a slow module call ends on Ctrl-C. No effect before the
    /// module is loaded.
    static void interrupt() noexcept;

    predictor_module(const predictor_module&) = delete;
    predictor_module& operator=(const predictor_module&) = delete;

    /// The package folder as it was first asked for.
    const std::string& package_dir() const { return package_dir_; }

    /// True when the module has a callable attribute `function`.
    bool has(const char* function) const;

    /// Probabilities of an origin from the feature-file model, one per vector in order: ONE
    /// call of pelvex.score_vectors(species, vectors). `file_unit_vectors` as from
    /// `to_file_units`. Throws predictor_error for a failing call or a result that is not
    /// one probability 0..1 per vector.
    std::vector<double> score_vectors(int species,
                                      const std::vector<std::vector<double>>& file_unit_vectors);

    /// True when pelvex.has_sequence_model(species) says so; false when the module has no
    /// such function. Throws predictor_error when the call fails.
    bool has_sequence_model(int species);

    /// Probabilities from the sequence model: ONE call of pelvex.score_sequences(species,
    /// sequences, vectors); sequences upper-case A/C/G/T, vectors in file units (same
    /// order). Throws predictor_error as `score_vectors`.
    std::vector<double> score_sequences(int species, const std::vector<std::string>& sequences,
                                        const std::vector<std::vector<double>>& file_unit_vectors);

    /// The probability from which the model calls an origin: pelvex.threshold(species) for
    /// `model_kind` "features", pelvex.sequence_threshold(species) for "sequence". Throws
    /// predictor_error when missing, failing or not within 0..1.
    double threshold(int species, const std::string& model_kind);

    /// The str result of pelvex.<function>(species) ("warning", "describe", ...); "" when the
    /// module has no such function. Throws predictor_error when it fails or is not a str.
    std::string text(const char* function, int species);

    /// The label of one feature file from the species function "p<species>" (0: no origin).
    /// Throws predictor_error ("pelvex.p2('res4.csv'): ValueError: ...").
    std::int32_t label(int species, const std::string& feature_file);

    /// Probabilities for feature files from pelvex.score_files(species, names): one call.
    /// Throws predictor_error as `score_vectors`.
    std::vector<double> score_files(int species, const std::vector<std::string>& feature_files);

  private:
    predictor_module(const API::search_path& path, void* impl);
    std::string package_dir_;
    void* impl_;  ///< the interpreter module's predictor (see detail/python_bridge.hpp)
};

}  // namespace tandrel::engine
