#pragma once
// Reading a model file's JSON with the checks every model kind shares: a regular file of at
// most the model-file size limit, nested within bounds, and fields of the right kind, each
// failure a model_error naming the file and the field.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "models/sequence_model.hpp"

namespace tandrel::models::detail {

using json = nlohmann::json;

[[noreturn]] void fail(const std::filesystem::path& file, const std::string& why);

// The document of `file`; refuses a missing, irregular, oversized, too deeply nested or
// malformed file.
json read_json(const std::filesystem::path& file);

const json& field(const std::filesystem::path& file, const json& obj, const char* key,
                  const char* where);
double number(const std::filesystem::path& file, const json& v, const std::string& what);
int integer(const std::filesystem::path& file, const json& v, const std::string& what, int lo,
            int hi);
std::string text(const std::filesystem::path& file, const json& v, const std::string& what);
std::vector<double> numbers(const std::filesystem::path& file, const json& v, std::size_t count,
                            const std::string& what);

// What every model file says of itself, as pelvex_model_file reads it: its species, the
// warning it carries exactly when it is not validated, and its threshold in (0, 1).
struct model_identity {
    int species_index = 0;
    std::string warning;
    double threshold = 0.5;
};
model_identity read_identity(const std::filesystem::path& file, const json& doc);

}  // namespace tandrel::models::detail
