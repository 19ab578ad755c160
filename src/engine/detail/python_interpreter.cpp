// Start-up of the embedded interpreter and the text of its exceptions.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "detail/python_interpreter.hpp"

#include <filesystem>
#include <system_error>

namespace API::detail {

namespace {

// Appends one folder to the module search path, decoded as Python decodes file names.
PyStatus append_search_dir(PyConfig& config, const std::string& dir) {
    wchar_t* wide = Py_DecodeLocale(dir.c_str(), nullptr);
    if (wide == nullptr) return PyStatus_Error("cannot decode a module search folder");
    const PyStatus status = PyWideStringList_Append(&config.module_search_paths, wide);
    PyMem_RawFree(wide);
    return status;
}

// The program as the kernel started it: sys.executable then names this process, never a
// python3 that happens to come first on PATH.
std::string running_executable() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string status_text(const PyStatus& status) {
    if (PyStatus_IsExit(status)) return "the interpreter exited during start-up";
    std::string text;
    if (status.func != nullptr) text = std::string(status.func) + ": ";
    text += status.err_msg != nullptr ? status.err_msg : "unknown error";
    return text;
}

// str(obj) as UTF-8; "" when that fails (the failure is swallowed).
std::string str_of(PyObject* obj) {
    if (obj == nullptr) return "";
    PyObject* s = PyObject_Str(obj);
    std::string text;
    if (s != nullptr) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(s, &size);
        if (utf8 != nullptr) text.assign(utf8, static_cast<std::size_t>(size));
        Py_DECREF(s);
    }
    if (PyErr_Occurred()) PyErr_Clear();
    return text;
}

// " (file.py, line n)" for the innermost frame of `tb` that lives in a real file (the
// import machinery's frozen frames say nothing to a user); "" when there is none.
std::string innermost_location(PyObject* tb) {
    std::string where;
    for (auto* t = reinterpret_cast<PyTracebackObject*>(tb); t != nullptr; t = t->tb_next) {
        PyCodeObject* code = PyFrame_GetCode(t->tb_frame);
        const std::string file = str_of(code->co_filename);
        Py_DECREF(code);
        if (file.empty() || file.front() == '<') continue;
        where = " (" + std::filesystem::path(file).filename().string() + ", line " +
                std::to_string(t->tb_lineno) + ")";
    }
    return where;
}

}  // namespace

std::string start_interpreter(const search_path& path) {
    if (Py_IsInitialized()) return "";
    PyConfig config;
    // Isolated: no PYTHON* variables, no user site, no script folder on the path.
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;              // the search path below is the whole search path
    config.write_bytecode = 0;           // leave the package folder as it was shipped
    config.install_signal_handlers = 0;  // Ctrl-C stays the host program's business
    config.module_search_paths_set = 1;
    PyStatus status = PyStatus_Ok();
    const std::string exe = running_executable();
    if (!exe.empty()) status = PyConfig_SetBytesString(&config, &config.program_name, exe.c_str());
    if (!PyStatus_Exception(status)) status = append_search_dir(config, path.package_dir);
    for (const auto& dir : path.library_dirs) {
        if (!PyStatus_Exception(status)) status = append_search_dir(config, dir);
    }
    // A path without the standard library fails here with a status (no `encodings`), not
    // with an abort; the program goes on without a predictor.
    if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        return "cannot start the Python interpreter: " + status_text(status);
    }
    return Py_IsInitialized() ? "" : "cannot start the Python interpreter";
}

bool interpreter_running() {
    return Py_IsInitialized() != 0;
}

std::string take_python_error() {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    if (type == nullptr) return "unknown Python error";
    PyErr_NormalizeException(&type, &value, &tb);
    std::string text = reinterpret_cast<PyTypeObject*>(type)->tp_name;
    const std::string message = str_of(value);
    if (!message.empty()) text += ": " + message;
    text += innermost_location(tb);
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';  // one line for a message box or stderr
    }
    return text;
}

}  // namespace API::detail
