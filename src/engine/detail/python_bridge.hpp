#pragma once
/// The calls between the program and its interpreter module (tandrel_python.so, which alone
/// links libpython): one table of functions, looked up once by name when the module is
/// loaded. Both sides are built together, by one compiler, so the table carries C++ types,
/// and a predictor_error thrown in the module is caught as one in the program. Python-free.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/api.hpp"
#include "engine/predictor_module.hpp"

namespace tandrel::engine::detail {

/// What the module offers; every `module` is a handle from `load`. The functions behave as
/// the `predictor_module` functions of the same names.
struct python_bridge {
    void* (*load)(const API::search_path& path);
    void (*interrupt)() noexcept;
    bool (*has)(void* module, const char* function);
    std::vector<double> (*score_vectors)(void* module, int species,
                                         const std::vector<std::vector<double>>& vectors);
    bool (*has_sequence_model)(void* module, int species);
    std::vector<double> (*score_sequences)(void* module, int species,
                                           const std::vector<std::string>& sequences,
                                           const std::vector<std::vector<double>>& vectors);
    double (*threshold)(void* module, int species, const std::string& model_kind);
    std::string (*text)(void* module, const char* function, int species);
    std::int32_t (*label)(void* module, int species, const std::string& feature_file);
    std::vector<double> (*score_files)(void* module, int species,
                                       const std::vector<std::string>& feature_files);
};

/// The name of the module's one exported function, which returns its table; it is given
/// the program's removal of temporary files, for an exit from inside the predictor module.
inline constexpr const char* python_bridge_entry = "tandrel_python_bridge";
using python_bridge_function = const python_bridge* (*)(void (*remove_temporaries)() noexcept);

/// The module's file name, in the folder `libexec/tandrel` of the installed (or build) tree.
inline constexpr const char* python_module_file = "tandrel_python.so";

}  // namespace tandrel::engine::detail
