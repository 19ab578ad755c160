#pragma once
/// The engine object: owns the embedded Python interpreter with the predictor module
/// "pelvex", extracts the features of a batch in parallel and collects one label per
/// sequence. This header is free of Python and OpenMP headers.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/progress_indicator.hpp"

namespace API {

/// The standard library folders (stdlib, then lib-dynload) of the interpreter the engine
/// was built against, /usr/bin/python3. Thread-safe.
std::vector<std::string> python_library_dirs();

/// Where the embedded interpreter looks for modules, in this order: the predictor's folder
/// (relative names resolve against the working directory at import time), then the
/// interpreter's own standard library. Nothing else: no environment variable, no user or
/// site folder.
struct search_path {
    std::string package_dir = "./package";
    std::vector<std::string> library_dirs = python_library_dirs();
};

/// Name of the feature file of sequence `index` (from 0) of a batch: "res" + index + ".csv".
std::string feature_file_name(std::int32_t index);

class api {
  public:
    /// Runs `initial` and ignores its result (a failed start shows later as a null label
    /// array). Construct on the thread that will make every later call.
    api();
    /// As `api()`, with another module search path (the command line's --package, or a
    /// test's standard library folders). The module is the process's one
    /// `tandrel::engine::predictor_module`: a second engine with the same package folder
    /// shares it; one with another folder gets no predictor, and `last_error` says why.
    explicit api(const search_path& path);
    /// The interpreter and the module stay up for the rest of the process.
    ~api();
    api(const api&) = delete;
    api& operator=(const api&) = delete;

    /// Names the feature files res0.csv, res1.csv, ... (inside the feature folder), records
    /// them and the batch size, and computes the 550-value vectors of all sequences in
    /// parallel, writing one feature file each. Entry i belongs to input[i]. Throws
    /// tandrel::file_error when a feature file cannot be written and std::invalid_argument
    /// for a sequence shorter than 53 letters or `len` outside 0..input.size(); after a
    /// throw the batch is empty, so no older feature file is ever classified. The caller
    /// owns the result. Call on the engine's thread.
    std::vector<std::vector<double>> start(int len, const std::vector<std::string>& input);

    /// Calls the species function "p<type>" once per feature file of the last batch, in
    /// order, raising `p` by 40 / count after each. Returns the labels (0: no origin), or
    /// nothing when the interpreter, the module or the function is missing, there is no
    /// batch, or a call fails (see `last_error` and `failed_index`). Call on the engine's
    /// thread.
    std::optional<std::vector<std::int32_t>> pse_api(int type, progress_indicator& p);

    /// The multi-property extractor (see tandrel::tztq). Pure, thread-safe.
    std::vector<double> tztq(const std::string& input, int lambda, int t, double w,
                             const std::array<int, 12>& select);

    // Extensions for the command line.

    /// Folder that receives the feature files (default: the working directory, "."). Names
    /// handed to the predictor are then "<dir>/res<i>.csv".
    void set_feature_dir(std::filesystem::path dir);
    /// Feature file names of the last batch, as handed to the predictor.
    const std::vector<std::string>& feature_files() const { return filenames; }
    /// True when the interpreter runs and the module was imported.
    bool predictor_loaded() const;
    /// True when the module has a callable attribute `function`.
    bool has_function(const char* function) const;
    /// Probabilities of an origin for the last batch from the module's optional batch entry
    /// point `score_files(species, names)`; nothing when the module does not offer it or
    /// it fails (including a value outside 0..1 or a list of the wrong length).
    std::optional<std::vector<double>> probabilities(int type);
    /// Result of a module function taking the species index and returning a str (for
    /// example "warning" or "describe"); nothing when missing or failing.
    std::optional<std::string> module_text(const char* function, int type);
    /// The last failure seen by this engine, one line, for error messages: the Python
    /// exception ("ValueError: bad line 3 (pelvex.py, line 40)") or what was missing.
    const std::string& last_error() const { return last_error_; }
    /// Index in the last batch of the sequence whose predictor call failed in the last
    /// `pse_api`, or -1.
    std::int32_t failed_index() const { return failed_index_; }

  private:
    int initial();
    void end();
    std::vector<std::vector<double>> pseknct(const std::vector<std::string>& input,
                                             const std::vector<std::string>& outputfile, int len);
    std::vector<double> run(const std::string& s, const std::string& out);
    bool on_engine_thread();

    std::vector<std::string> filenames;
    std::int32_t count = 0;
    struct python_state;  // the process's predictor module, or why there is none
    python_state* py_ = nullptr;
    search_path search_path_;
    std::filesystem::path feature_dir_ = ".";
    std::string last_error_;
    std::int32_t failed_index_ = -1;
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace API
