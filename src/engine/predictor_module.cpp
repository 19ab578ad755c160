// The process's predictor module, reached through the interpreter module: the program
// loads tandrel_python.so (and with it libpython) the first time a command asks for the
// predictor, and forwards every call to it.
#include "engine/predictor_module.hpp"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

#include "base/atomic_file.hpp"
#include "base/install_paths.hpp"
#include "detail/python_bridge.hpp"

namespace tandrel::engine {

namespace {

using detail::python_bridge;

// Read by `interrupt`, which a signal handler calls: set once the module is loaded.
std::atomic<const python_bridge*> loaded_bridge{nullptr};

// The interpreter module, loaded once per process; a failure is final, as the
// interpreter's own start is.
const python_bridge& the_bridge() {
    static std::once_flag once;
    static const python_bridge* bridge = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        const std::filesystem::path file =
            program_folder() / ".." / "libexec" / "tandrel" / detail::python_module_file;
        // RTLD_GLOBAL: the extension modules the interpreter loads later (numpy's, say)
        // look up libpython's functions in the global scope.
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (handle == nullptr) {
            const char* why = ::dlerror();
            failure = "cannot start the Python interpreter: cannot load " +
                      file.lexically_normal().string() + ": " + (why ? why : "unknown error");
            return;
        }
        const auto entry = reinterpret_cast<detail::python_bridge_function>(
            ::dlsym(handle, detail::python_bridge_entry));
        if (entry == nullptr) {
            failure = "cannot start the Python interpreter: " + file.lexically_normal().string() +
                      " has no " + detail::python_bridge_entry;
            return;
        }
        bridge = entry(&tandrel::remove_temporaries);
        loaded_bridge.store(bridge);
    });
    if (bridge == nullptr) throw predictor_error(failure);
    return *bridge;
}

}  // namespace

predictor_module& predictor_module::load(const std::string& package_dir) {
    API::search_path path;
    path.package_dir = package_dir;
    return load(path);
}

predictor_module& predictor_module::load(const API::search_path& path) {
    // The module holds the process's one predictor; it checks the folder and the thread.
    void* impl = the_bridge().load(path);
    static const std::unique_ptr<predictor_module> module(new predictor_module(path, impl));
    return *module;
}

predictor_module::predictor_module(const API::search_path& path, void* impl)
    : package_dir_(path.package_dir), impl_(impl) {}

void predictor_module::interrupt() noexcept {
    if (const python_bridge* bridge = loaded_bridge.load()) bridge->interrupt();
}

bool predictor_module::has(const char* function) const {
    return the_bridge().has(impl_, function);
}

std::vector<double> predictor_module::score_vectors(
    int species, const std::vector<std::vector<double>>& file_unit_vectors) {
    return the_bridge().score_vectors(impl_, species, file_unit_vectors);
}

bool predictor_module::has_sequence_model(int species) {
    return the_bridge().has_sequence_model(impl_, species);
}

std::vector<double> predictor_module::score_sequences(
    int species, const std::vector<std::string>& sequences,
    const std::vector<std::vector<double>>& file_unit_vectors) {
    return the_bridge().score_sequences(impl_, species, sequences, file_unit_vectors);
}

double predictor_module::threshold(int species, const std::string& model_kind) {
    return the_bridge().threshold(impl_, species, model_kind);
}

std::string predictor_module::text(const char* function, int species) {
    return the_bridge().text(impl_, function, species);
}

std::int32_t predictor_module::label(int species, const std::string& feature_file) {
    return the_bridge().label(impl_, species, feature_file);
}

std::vector<double> predictor_module::score_files(int species,
                                                  const std::vector<std::string>& feature_files) {
    return the_bridge().score_files(impl_, species, feature_files);
}

}  // namespace tandrel::engine
