// The process-wide interpreter with the predictor module, and the calls across it: the
// program's one piece that links libpython. It is built as a module of its own, loaded by
// `predictor_module` the first time a command needs the predictor, so that the commands
// that never do (features, scan with the program's models, ...) start without the
// interpreter's library, whose loading took 3 ms of every process start.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "detail/python_bridge.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <system_error>

#include "base/command_failure.hpp"
#include "engine/organisms.hpp"
#include "detail/python_interpreter.hpp"
#include "features/feature_vector.hpp"
#include "features/thousandths.hpp"

namespace tandrel::engine {

namespace {

constexpr const char* module_name = "pelvex";

// The host's removal of its temporary files, for an exit from inside the module.
void (*remove_host_temporaries)() noexcept = nullptr;

// The predictor module in the process's one interpreter (the object behind the host's
// `predictor_module`; see there for every function).
class python_predictor {
  public:
    static python_predictor& load(const API::search_path& path);
    static void interrupt() noexcept;
    python_predictor(const python_predictor&) = delete;
    python_predictor& operator=(const python_predictor&) = delete;
    bool has(const char* function) const;
    std::vector<double> score_vectors(int species,
                                      const std::vector<std::vector<double>>& file_unit_vectors);
    bool has_sequence_model(int species);
    std::vector<double> score_sequences(int species, const std::vector<std::string>& sequences,
                                        const std::vector<std::vector<double>>& file_unit_vectors);
    double threshold(int species, const std::string& model_kind);
    std::string text(const char* function, int species);
    std::int32_t label(int species, const std::string& feature_file);
    std::vector<double> score_files(int species, const std::vector<std::string>& feature_files);

  private:
    explicit python_predictor(const API::search_path& path);
    void check_thread() const;
    std::string package_dir_;
    PyObject* module_ = nullptr;              ///< the imported module
    std::array<PyObject*, 4> funcs_{};        ///< p0..p3, looked up once at import
    std::array<std::string, 4> func_errors_;  ///< why funcs_[k] is missing
    std::thread::id owner_ = std::this_thread::get_id();
};

// Set once the module is imported; read by the signal handler.
std::atomic<bool> interruptible{false};

// What the first `load` made of the process's one interpreter.
struct process_module {
    std::string canonical_dir;  // the folder asked for first, for comparing later requests
    std::string failure;        // why there is no module (final)
    std::unique_ptr<python_predictor> module;
};

process_module& the_process_module() {
    static process_module state;
    return state;
}

std::string canonical(const std::string& dir) {
    std::error_code ec;
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(dir, ec), ec);
    return ec ? dir : p.string();
}

// Writes by the module go to standard error, never into results on standard output, and
// what it wrote is pushed out after every call (the interpreter is never finalised, so a
// buffered line would otherwise be lost at exit).
void send_module_output_to_stderr() {
    PyObject* err = PySys_GetObject("stderr");  // borrowed
    if (err != nullptr) PySys_SetObject("stdout", err);
    PyErr_Clear();
}

void flush_streams() {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);  // the call's own failure outlives the flush
    for (const char* stream : {"stdout", "stderr", "__stdout__"}) {
        PyObject* s = PySys_GetObject(stream);  // borrowed
        if (s == nullptr || s == Py_None) continue;
        PyObject* r = PyObject_CallMethod(s, "flush", nullptr);
        Py_XDECREF(r);
    }
    PyErr_Clear();
    PyErr_Restore(type, value, tb);
}

// The process that loaded the module; a call returning in another one returns in a child
// that the module forked.
pid_t host_pid = 0;
// Set by os.fork's hook in the host when the module forks; read after each call.
std::atomic<bool> module_forked{false};
// True while the module runs, for the exit hook.
std::atomic<bool> in_module{false};

PyObject* note_fork(PyObject*, PyObject*) {
    module_forked.store(true);
    Py_RETURN_NONE;
}
PyMethodDef note_fork_def = {"note_fork", note_fork, METH_NOARGS, nullptr};

// Code that ends the process from inside the module (exit() from a C extension) would
// otherwise end it with the module's status, often 0, with no verdict written: the run ends
// as a failure of the module instead.
void exit_inside_module() {
    if (!in_module.load() || ::getpid() != host_pid) return;
    static const char text[] =
        "tandrel: the predictor module ended the process during a call; no result written\n";
    [[maybe_unused]] const auto n = ::write(2, text, sizeof text - 1);
    if (remove_host_temporaries) remove_host_temporaries();  // no unwinding will remove them
    ::_exit(tandrel::exit_predictor);
}

// os._exit ends the process without unwinding, so that temporary files stay behind and the
// status is whatever the module chose. In the host process it raises ProcessExit instead
// (a BaseException: a module's `except Exception` does not swallow it), and the call fails
// like any other; a child the module forked still exits. Forks are recorded.
constexpr const char* guard_code = R"(
import os, posix
class ProcessExit(BaseException):
    pass
def _guard(real_exit, host):
    def _exit(status):
        if os.getpid() != host:
            real_exit(status)
        raise ProcessExit("the predictor module called os._exit(%r) to end the process" % (status,))
    return _exit
posix._exit = os._exit = _guard(posix._exit, os.getpid())
os.register_at_fork(after_in_parent=note_fork)
)";

std::string install_process_guards() {
    host_pid = ::getpid();
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(exit_inside_module) == 0;
    PyObject* globals = PyDict_New();
    PyObject* hook = PyCFunction_New(&note_fork_def, nullptr);
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    PyObject* r = nullptr;
    if (globals != nullptr && hook != nullptr &&
        PyDict_SetItemString(globals, "__builtins__", builtins) == 0 &&
        PyDict_SetItemString(globals, "note_fork", hook) == 0) {
        r = PyRun_String(guard_code, Py_file_input, globals, globals);
    }
    const std::string failure =
        r == nullptr ? "cannot guard the interpreter: " + API::detail::take_python_error() : "";
    Py_XDECREF(r);
    Py_XDECREF(hook);
    Py_XDECREF(globals);
    return failure;
}

// One call into the module with the process's state kept from it: the module's writes to
// file descriptor 1 (os.write, sys.__stdout__, a subprocess, C code) go to standard error,
// never among the results; it reads an empty standard input, never the rest of a FASTA
// read from a pipe; a chdir or dup2 of its own is undone when it returns; a process it
// forks ends when the call returns there, and the host fails the run. Takes over the
// result of `call` and gives it back (nullptr with a Python error when the call failed).
PyObject* guarded_call(const std::function<PyObject*()>& call) {
    std::cout.flush();
    std::fflush(stdout);
    const int saved_out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    const int saved_in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int saved_cwd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::dup2(2, 1);
    const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (empty >= 0) {
        ::dup2(empty, 0);
        ::close(empty);
    }
    module_forked.store(false);
    in_module.store(true);
    PyObject* result = call();
    flush_streams();
    std::fflush(stdout);
    in_module.store(false);
    if (::getpid() != host_pid) ::_exit(tandrel::exit_predictor);  // a forked child
    const auto restore = [](int saved, int fd) {
        if (saved >= 0) {
            ::dup2(saved, fd);
            ::close(saved);
        } else {
            ::close(fd);  // it was closed before the call
        }
    };
    restore(saved_out, 1);
    restore(saved_in, 0);
    if (saved_cwd >= 0) {
        [[maybe_unused]] const int ignored = ::fchdir(saved_cwd);
        ::close(saved_cwd);
    }
    if (module_forked.exchange(false)) {
        Py_XDECREF(result);
        PyErr_SetString(PyExc_RuntimeError,
                        "the predictor module forked the process (os.fork), which would "
                        "repeat the run's output");
        return nullptr;
    }
    return result;
}

// Python's SIGINT entry raises KeyboardInterrupt (the host's own handler stays in place at
// the system level), so that `interrupt` can end a call that runs for a long time.
void arm_keyboard_interrupt() {
    struct sigaction host {};
    ::sigaction(SIGINT, nullptr, &host);
    PyObject* sig = PyImport_ImportModule("_signal");
    PyObject* handler = sig ? PyObject_GetAttrString(sig, "default_int_handler") : nullptr;
    PyObject* r = handler ? PyObject_CallMethod(sig, "signal", "iO", SIGINT, handler) : nullptr;
    Py_XDECREF(r);
    Py_XDECREF(handler);
    Py_XDECREF(sig);
    PyErr_Clear();
    ::sigaction(SIGINT, &host, nullptr);
}

// A new reference to a list of `n` items made by `item(i)` (new references), or nullptr
// with a Python error set.
PyObject* list_of(std::size_t n, const std::function<PyObject*(std::size_t)>& item) {
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(n));
    for (std::size_t i = 0; list != nullptr && i < n; ++i) {
        PyObject* x = item(i);
        if (x == nullptr) {
            Py_CLEAR(list);
            break;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), x);  // the list takes `x` over
    }
    return list;
}

// One vector in file units as the module reads it: 534 ints (thousandths), 16 floats.
PyObject* vector_object(const std::vector<double>& v) {
    return list_of(v.size(), [&](std::size_t p) {
        return p < static_cast<std::size_t>(pseknc_value_count)
                   ? PyLong_FromLong(static_cast<long>(v[p]))
                   : PyFloat_FromDouble(v[p]);
    });
}

PyObject* vectors_object(const std::vector<std::vector<double>>& vectors) {
    return list_of(vectors.size(), [&](std::size_t i) { return vector_object(vectors[i]); });
}

// Takes over `result` (may be nullptr after a failed call): one probability 0..1 per item.
std::vector<double> probabilities(PyObject* result, std::size_t expected, const std::string& call,
                                  const std::function<std::string(std::size_t)>& item_name) {
    if (result == nullptr) throw predictor_error(call + ": " + API::detail::take_python_error());
    // A list or tuple only: any other iterable (a dict gives its keys, a set its own order)
    // would be read as something the module did not mean.
    if (!PyList_Check(result) && !PyTuple_Check(result)) {
        const std::string kind = Py_TYPE(result)->tp_name;
        Py_DECREF(result);
        throw predictor_error(call + " returned " + kind + ", not a list of probabilities");
    }
    PyObject* seq = PySequence_Fast(result, "did not return a list");
    Py_DECREF(result);
    if (seq == nullptr) throw predictor_error(call + ": " + API::detail::take_python_error());
    const std::size_t n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(seq));
    std::vector<double> out(n);
    std::string problem;
    if (n != expected) {
        problem = call + " returned " + std::to_string(n) + " values for " +
                  std::to_string(expected) + " " + item_name(expected);
    }
    for (std::size_t i = 0; problem.empty() && i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
        if (!PyFloat_Check(item) && (!PyLong_Check(item) || PyBool_Check(item))) {
            problem = call + " returned " + Py_TYPE(item)->tp_name + " for " + item_name(i) +
                      ", not a number";
            break;
        }
        const double v = PyFloat_AsDouble(item);
        if (v == -1.0 && PyErr_Occurred()) {
            problem = call + ": " + API::detail::take_python_error();
        } else if (!(v >= 0.0 && v <= 1.0)) {  // NaN fails too
            problem = call + " returned " + std::to_string(v) + " for " + item_name(i) +
                      ", not a probability";
        }
        out[i] = v;
    }
    Py_DECREF(seq);
    if (!problem.empty()) throw predictor_error(problem);
    return out;
}

void check_species(int species) {
    if (species < 0 || species >= API::species_count) {
        throw predictor_error("no species " + std::to_string(species) + " (0 to 3)");
    }
}

}  // namespace

python_predictor& python_predictor::load(const API::search_path& path) {
    auto& state = the_process_module();
    const std::string dir = canonical(path.package_dir);
    if (!state.canonical_dir.empty() && state.canonical_dir != dir) {
        throw predictor_error("the predictor module of this process comes from " +
                              state.canonical_dir + "; it cannot also be loaded from " +
                              path.package_dir + " (one interpreter per process)");
    }
    if (state.canonical_dir.empty()) {
        state.canonical_dir = dir;
        try {
            state.module.reset(new python_predictor(path));
        } catch (const predictor_error& e) {
            state.failure = e.what();
        }
    }
    if (!state.module) throw predictor_error(state.failure);
    state.module->check_thread();
    return *state.module;
}

python_predictor::python_predictor(const API::search_path& path) : package_dir_(path.package_dir) {
    const std::string failure = API::detail::start_interpreter(path);
    if (!failure.empty()) throw predictor_error(failure);
    send_module_output_to_stderr();
    const std::string unguarded = install_process_guards();
    if (!unguarded.empty()) throw predictor_error(unguarded);
    arm_keyboard_interrupt();
    // A module that hangs at import is ended by the first signal, as a slow call is.
    interruptible.store(true);
    PyObject* module = guarded_call([] { return PyImport_ImportModule(module_name); });
    if (module == nullptr) {
        throw predictor_error("cannot import the predictor module '" + std::string(module_name) +
                              "' from " + package_dir_ + ": " + API::detail::take_python_error());
    }
    module_ = module;
    for (int k = 0; k < API::species_count; ++k) {
        std::string name = "p";  // (not "p" + ...: g++ 12 warns falsely on that form)
        name += std::to_string(k);
        funcs_[k] = PyObject_GetAttrString(module, name.c_str());
        if (funcs_[k] == nullptr) {
            func_errors_[k] = "the predictor module has no function '" + name +
                              "': " + API::detail::take_python_error();
        }
    }
    interruptible.store(true);
}

void python_predictor::interrupt() noexcept {
    if (interruptible.load()) PyErr_SetInterrupt();
}

void python_predictor::check_thread() const {
    if (std::this_thread::get_id() != owner_) {
        throw predictor_error(
            "the predictor was called from a thread other than the one that "
            "loaded it");
    }
}

bool python_predictor::has(const char* function) const {
    if (std::this_thread::get_id() != owner_) return false;
    PyObject* f = PyObject_GetAttrString(module_, function);
    const bool found = f != nullptr && PyCallable_Check(f) != 0;
    Py_XDECREF(f);
    PyErr_Clear();
    return found;
}

std::vector<double> python_predictor::score_vectors(
    int species, const std::vector<std::vector<double>>& file_unit_vectors) {
    check_thread();
    check_species(species);
    PyObject* vectors = vectors_object(file_unit_vectors);
    PyObject* result = vectors ? guarded_call([&] {
        return PyObject_CallMethod(module_, "score_vectors", "iO", species, vectors);
    })
                               : nullptr;
    Py_XDECREF(vectors);
    return probabilities(result, file_unit_vectors.size(), "pelvex.score_vectors",
                         [&](std::size_t i) {
                             return i == file_unit_vectors.size() ? std::string("vectors")
                                                                  : "vector " + std::to_string(i);
                         });
}

bool python_predictor::has_sequence_model(int species) {
    check_thread();
    check_species(species);
    if (!has("has_sequence_model")) return false;
    PyObject* result = guarded_call(
        [&] { return PyObject_CallMethod(module_, "has_sequence_model", "i", species); });
    const int truth = result ? PyObject_IsTrue(result) : -1;
    Py_XDECREF(result);
    if (truth < 0) {
        throw predictor_error("pelvex.has_sequence_model: " + API::detail::take_python_error());
    }
    return truth != 0;
}

std::vector<double> python_predictor::score_sequences(
    int species, const std::vector<std::string>& sequences,
    const std::vector<std::vector<double>>& file_unit_vectors) {
    check_thread();
    check_species(species);
    PyObject* seqs = list_of(sequences.size(), [&](std::size_t i) {
        return PyUnicode_FromStringAndSize(sequences[i].data(),
                                           static_cast<Py_ssize_t>(sequences[i].size()));
    });
    PyObject* vectors = seqs ? vectors_object(file_unit_vectors) : nullptr;
    PyObject* result = vectors ? guarded_call([&] {
        return PyObject_CallMethod(module_, "score_sequences", "iOO", species, seqs, vectors);
    })
                               : nullptr;
    Py_XDECREF(seqs);
    Py_XDECREF(vectors);
    return probabilities(result, sequences.size(), "pelvex.score_sequences", [&](std::size_t i) {
        return i == sequences.size() ? std::string("sequences") : "sequence " + std::to_string(i);
    });
}

double python_predictor::threshold(int species, const std::string& model_kind) {
    check_thread();
    check_species(species);
    const char* function = model_kind == "sequence" ? "sequence_threshold" : "threshold";
    if (model_kind != "sequence" && model_kind != "features") {
        throw predictor_error("no model kind '" + model_kind + "' (features or sequence)");
    }
    const std::string call = std::string(module_name) + "." + function;
    PyObject* result =
        guarded_call([&] { return PyObject_CallMethod(module_, function, "i", species); });
    if (result == nullptr) throw predictor_error(call + ": " + API::detail::take_python_error());
    const double t = PyFloat_AsDouble(result);
    Py_DECREF(result);
    if (t == -1.0 && PyErr_Occurred()) {
        throw predictor_error(call + ": " + API::detail::take_python_error());
    }
    if (!(t >= 0.0 && t <= 1.0)) {
        throw predictor_error(call + " returned " + std::to_string(t) + ", not a probability");
    }
    return t;
}

std::string python_predictor::text(const char* function, int species) {
    check_thread();
    if (!has(function)) return "";
    PyObject* result =
        guarded_call([&] { return PyObject_CallMethod(module_, function, "i", species); });
    std::string text;
    bool ok = false;
    if (result != nullptr && PyUnicode_Check(result)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(result, &size);
        if (utf8 != nullptr) {
            text.assign(utf8, static_cast<std::size_t>(size));
            ok = true;
        }
    } else if (result != nullptr) {
        PyErr_Format(PyExc_TypeError, "%s returned %s, not str", function,
                     Py_TYPE(result)->tp_name);
    }
    Py_XDECREF(result);
    if (!ok) {
        throw predictor_error(std::string(module_name) + "." + function + ": " +
                              API::detail::take_python_error());
    }
    return text;
}

std::int32_t python_predictor::label(int species, const std::string& feature_file) {
    check_thread();
    check_species(species);
    PyObject* func = funcs_[static_cast<std::size_t>(species)];
    if (func == nullptr) throw predictor_error(func_errors_[static_cast<std::size_t>(species)]);
    PyObject* args = PyTuple_New(1);
    PyObject* name = args != nullptr ? PyUnicode_DecodeFSDefault(feature_file.c_str()) : nullptr;
    PyObject* result = nullptr;
    if (name != nullptr) {
        PyTuple_SetItem(args, 0, name);  // the tuple takes over `name`
        result = guarded_call([&] { return PyObject_Call(func, args, nullptr); });
    }
    Py_XDECREF(args);
    int label = 0;
    const bool ok = result != nullptr && PyArg_Parse(result, "i", &label) != 0;
    Py_XDECREF(result);
    if (!ok) {
        throw predictor_error(std::string(module_name) + ".p" + std::to_string(species) + "('" +
                              feature_file + "'): " + API::detail::take_python_error());
    }
    return label;
}

std::vector<double> python_predictor::score_files(int species,
                                                  const std::vector<std::string>& feature_files) {
    check_thread();
    check_species(species);
    PyObject* names = list_of(feature_files.size(), [&](std::size_t i) {
        return PyUnicode_DecodeFSDefault(feature_files[i].c_str());
    });
    PyObject* result = names ? guarded_call([&] {
        return PyObject_CallMethod(module_, "score_files", "iO", species, names);
    })
                             : nullptr;
    Py_XDECREF(names);
    return probabilities(result, feature_files.size(), "pelvex.score_files", [&](std::size_t i) {
        return i == feature_files.size() ? std::string("files") : "'" + feature_files[i] + "'";
    });
}

namespace {

using tandrel::engine::detail::python_bridge;

python_predictor& as_predictor(void* module) {
    return *static_cast<python_predictor*>(module);
}

const python_bridge bridge = {
    [](const API::search_path& path) -> void* { return &python_predictor::load(path); },
    []() noexcept { python_predictor::interrupt(); },
    [](void* m, const char* f) { return as_predictor(m).has(f); },
    [](void* m, int species, const std::vector<std::vector<double>>& vectors) {
        return as_predictor(m).score_vectors(species, vectors);
    },
    [](void* m, int species) { return as_predictor(m).has_sequence_model(species); },
    [](void* m, int species, const std::vector<std::string>& sequences,
       const std::vector<std::vector<double>>& vectors) {
        return as_predictor(m).score_sequences(species, sequences, vectors);
    },
    [](void* m, int species, const std::string& kind) {
        return as_predictor(m).threshold(species, kind);
    },
    [](void* m, const char* f, int species) { return as_predictor(m).text(f, species); },
    [](void* m, int species, const std::string& file) {
        return as_predictor(m).label(species, file);
    },
    [](void* m, int species, const std::vector<std::string>& files) {
        return as_predictor(m).score_files(species, files);
    },
};

}  // namespace

}  // namespace tandrel::engine

/// The module's table of functions (see detail/python_bridge.hpp).
extern "C" __attribute__((visibility("default"))) const tandrel::engine::detail::python_bridge*
tandrel_python_bridge(void (*remove_temporaries)() noexcept) {
    tandrel::engine::remove_host_temporaries = remove_temporaries;
    return &tandrel::engine::bridge;
}
