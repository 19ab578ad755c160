// The engine's side of the predictor module: interpreter start-up, the species functions
// "p0".."p3" and the optional entry points of the module.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cmath>
#include <string>

#include "engine/api.hpp"
#include "engine/python_interpreter.hpp"
#include "engine/organisms.hpp"
#include "python_library_dirs.hpp"

namespace API {

namespace {
constexpr const char* module_name = "pelvex";

// A strong reference that the engine keeps; released on the engine's thread only.
void release(PyObject*& ref) {
    Py_XDECREF(ref);
    ref = nullptr;
}
}  // namespace

struct api::python_state {
    bool running = false;
    PyObject* module = nullptr;
    std::array<PyObject*, species_count> funcs{};
    std::string load_error;                              // why `module` is missing
    std::array<std::string, species_count> func_errors;  // why funcs[k] is missing
};

std::vector<std::string> python_library_dirs() {
    return {std::begin(detail::python_library_dirs), std::end(detail::python_library_dirs)};
}

api::api() : api(search_path{}) {}

api::api(const search_path& path) : py_(new python_state), search_path_(path) {
    initial();
}

api::~api() {
    // The interpreter outlives the engine (nothing finalises it); only our references go.
    if (py_->running && std::this_thread::get_id() == owner_) {
        for (auto& f : py_->funcs) release(f);
        release(py_->module);
    }
    delete py_;
}

int api::initial() {
    const std::string failure = detail::start_interpreter(search_path_);
    if (!failure.empty()) {
        py_->load_error = failure;
        last_error_ = failure;
        return -1;
    }
    py_->running = true;
    py_->module = PyImport_ImportModule(module_name);
    if (py_->module == nullptr) {
        py_->load_error = "cannot import the predictor module '" + std::string(module_name) +
                          "' from " + search_path_.package_dir + ": " + detail::take_python_error();
        last_error_ = py_->load_error;
        return 0;
    }
    for (int k = 0; k < species_count; ++k) {
        std::string name = "p";  // (not "p" + ...: g++ 12 warns falsely on that form)
        name += std::to_string(k);
        py_->funcs[k] = PyObject_GetAttrString(py_->module, name.c_str());
        if (py_->funcs[k] == nullptr) {
            py_->func_errors[k] = "the predictor module has no function '" + name +
                                  "': " + detail::take_python_error();
        }
    }
    return 0;
}

// Never called: the interpreter lives as long as the process (extension modules such as
// the predictor's may not survive a restart).
void api::end() {
    if (!py_->running || !on_engine_thread()) return;
    for (auto& f : py_->funcs) release(f);
    release(py_->module);
    Py_Finalize();
    py_->running = false;
}

bool api::on_engine_thread() {
    if (std::this_thread::get_id() == owner_) return true;
    last_error_ = "the predictor was called from a thread other than the engine's";
    return false;
}

bool api::predictor_loaded() const {
    return py_->running && py_->module != nullptr;
}

bool api::has_function(const char* function) const {
    if (!predictor_loaded() || std::this_thread::get_id() != owner_) return false;
    PyObject* f = PyObject_GetAttrString(py_->module, function);
    const bool found = f != nullptr && PyCallable_Check(f) != 0;
    Py_XDECREF(f);
    if (PyErr_Occurred()) PyErr_Clear();
    return found;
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
    PyObject* func = py_->funcs[type];
    if (func == nullptr) {
        last_error_ = py_->func_errors[type];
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
        const std::string& file = filenames[i];
        PyObject* args = PyTuple_New(1);
        PyObject* name = args != nullptr ? PyUnicode_DecodeFSDefault(file.c_str()) : nullptr;
        PyObject* result = nullptr;
        if (name != nullptr) {
            PyTuple_SetItem(args, 0, name);  // the tuple takes over `name`
            result = PyObject_Call(func, args, nullptr);
        }
        Py_XDECREF(args);
        int label = 0;
        const bool ok = result != nullptr && PyArg_Parse(result, "i", &label) != 0;
        Py_XDECREF(result);
        if (!ok) {
            // Labels of earlier sequences are dropped with the batch.
            last_error_ = std::string(module_name) + ".p" + std::to_string(type) + "('" + file +
                          "'): " + detail::take_python_error();
            failed_index_ = i;
            return std::nullopt;
        }
        labels[i] = label;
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
    const std::string call = std::string(module_name) + ".score_files";
    PyObject* names = PyList_New(count);
    for (std::int32_t i = 0; names != nullptr && i < count; ++i) {
        PyObject* name = PyUnicode_DecodeFSDefault(filenames[i].c_str());
        if (name == nullptr) {
            Py_CLEAR(names);
            break;
        }
        PyList_SET_ITEM(names, i, name);  // the list takes over `name`
    }
    PyObject* result = names != nullptr
                           ? PyObject_CallMethod(py_->module, "score_files", "iO", type, names)
                           : nullptr;
    Py_XDECREF(names);
    PyObject* seq =
        result != nullptr ? PySequence_Fast(result, "score_files must return a list") : nullptr;
    Py_XDECREF(result);
    if (seq == nullptr) {
        last_error_ = call + ": " + detail::take_python_error();
        return std::nullopt;
    }
    std::optional<std::vector<double>> out;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    if (n != count) {
        last_error_ = call + " returned " + std::to_string(n) + " values for " +
                      std::to_string(count) + " files";
    } else {
        out.emplace(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n && out; ++i) {
            const double v = PyFloat_AsDouble(PySequence_Fast_GET_ITEM(seq, i));
            if (v == -1.0 && PyErr_Occurred()) {
                last_error_ = call + ": " + detail::take_python_error();
                out.reset();
            } else if (!(v >= 0.0 && v <= 1.0)) {  // NaN fails too
                last_error_ = call + " returned " + std::to_string(v) + " for '" + filenames[i] +
                              "', not a probability";
                out.reset();
            } else {
                (*out)[static_cast<std::size_t>(i)] = v;
            }
        }
    }
    Py_DECREF(seq);
    return out;
}

std::optional<std::string> api::module_text(const char* function, int type) {
    if (!on_engine_thread()) return std::nullopt;
    if (!predictor_loaded()) {
        last_error_ = py_->load_error;
        return std::nullopt;
    }
    PyObject* result = PyObject_CallMethod(py_->module, function, "i", type);
    std::optional<std::string> text;
    if (result != nullptr && PyUnicode_Check(result)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(result, &size);
        if (utf8 != nullptr) text.emplace(utf8, static_cast<std::size_t>(size));
    } else if (result != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s returned %s, not str", function,
                     Py_TYPE(result)->tp_name);
    }
    Py_XDECREF(result);
    if (!text)
        last_error_ =
            std::string(module_name) + "." + function + ": " + detail::take_python_error();
    return text;
}

}  // namespace API
