// The engine's side of the predictor module: the species functions "p0".."p3" and the
// optional entry points, through the process's one predictor module.
#include <string>

#include "engine/api.hpp"
#include "engine/organisms.hpp"
#include "engine/predictor_module.hpp"
#include "python_library_dirs.hpp"

namespace API {

using tandrel::engine::predictor_error;
using tandrel::engine::predictor_module;

struct api::python_state {
    predictor_module* module = nullptr;  // the process's module; not owned
    std::string load_error;              // why `module` is missing
};

std::vector<std::string> python_library_dirs() {
    return {std::begin(detail::python_library_dirs), std::end(detail::python_library_dirs)};
}

api::api() : api(search_path{}) {}

api::api(const search_path& path) : py_(new python_state), search_path_(path) {
    initial();
}

api::~api() {
    delete py_;  // the module and the interpreter outlive the engine
}

int api::initial() {
    try {
        py_->module = &predictor_module::load(search_path_);
    } catch (const predictor_error& e) {
        py_->load_error = e.what();
        last_error_ = e.what();
        // Only an interpreter that never started counts as a failed start; a missing module
        // shows later, as a failed prediction.
        if (py_->load_error.rfind("cannot start the Python interpreter", 0) == 0) return -1;
    }
    return 0;
}

// Never called: the interpreter lives as long as the process (extension modules such as
// the predictor's may not survive a restart).
void api::end() {}

bool api::on_engine_thread() {
    if (std::this_thread::get_id() == owner_) return true;
    last_error_ = "the predictor was called from a thread other than the engine's";
    return false;
}

bool api::predictor_loaded() const {
    return py_->module != nullptr;
}

bool api::has_function(const char* function) const {
    if (!predictor_loaded() || std::this_thread::get_id() != owner_) return false;
    return py_->module->has(function);
}

std::optional<std::vector<std::int32_t>> api::pse_api(int type, progress_indicator& p) {
    failed_index_ = -1;
    if (!on_engine_thread()) return std::nullopt;
    if (!predictor_loaded()) {
        last_error_ = py_->load_error;
        return std::nullopt;
    }
    if (type < 0 || type >= species_count) {
        last_error_ = "no species " + std::to_string(type) + " (0 to 3)";
        return std::nullopt;
    }
    if (count <= 0) {
        last_error_ = "no batch to classify";
        return std::nullopt;
    }
    std::vector<std::int32_t> labels(static_cast<std::size_t>(count));
    // 40, 20, 13, 10, 8 for one to five sequences: at most 40 in all.
    const int step = 40 / count;
    for (std::int32_t i = 0; i < count; ++i) {
        try {
            labels[i] = py_->module->label(type, filenames[i]);
        } catch (const predictor_error& e) {
            // Labels of earlier sequences are dropped with the batch. A function missing
            // altogether belongs to no sequence.
            last_error_ = e.what();
            if (py_->module->has(("p" + std::to_string(type)).c_str())) failed_index_ = i;
            return std::nullopt;
        }
        p.set_value(p.value() + step);
    }
    return labels;
}

std::optional<std::vector<double>> api::probabilities(int type) {
    if (!on_engine_thread()) return std::nullopt;
    if (!predictor_loaded()) {
        last_error_ = py_->load_error;
        return std::nullopt;
    }
    try {
        return py_->module->score_files(type, filenames);
    } catch (const predictor_error& e) {
        last_error_ = e.what();
        return std::nullopt;
    }
}

std::optional<std::string> api::module_text(const char* function, int type) {
    if (!on_engine_thread()) return std::nullopt;
    if (!predictor_loaded()) {
        last_error_ = py_->load_error;
        return std::nullopt;
    }
    if (!py_->module->has(function)) {
        last_error_ = "pelvex." + std::string(function) + ": the module has no such function";
        return std::nullopt;
    }
    try {
        return py_->module->text(function, type);
    } catch (const predictor_error& e) {
        last_error_ = e.what();
        return std::nullopt;
    }
}

}  // namespace API
