/*
 * Turns a model file into a checked JSON document and typed values. read_json tests the file
 * before it reads it and the nesting before it parses. The accessors then take one value each and
 * are chained by their callers: field for presence, then number, integer, text or numbers for type
 * and range. Refusals go through fail, so a caller sees a model_error that starts with the file's
 * path.
 */
#include "detail/model_json.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/domain.hpp"

namespace tandrel::models::detail {

namespace fs = std::filesystem;

namespace {

constexpr int max_nesting = 32;  // a model file nests 4 or 5 deep

// Deeply nested input would make the parse and the destruction of the document recurse
// without bound; counted on the bytes first, outside strings.
bool nesting_within(const std::string& text, int limit) {
    int depth = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string and brackets behind it stay uncounted.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

}  // namespace

// Being noreturn lets read_json end in its catch block without a return value.
[[noreturn]] void fail(const fs::path& file, const std::string& why) {
    throw model_error(file.string() + ": " + why);
}

json read_json(const fs::path& file) {
    std::error_code ec;
    const auto status = fs::status(file, ec);
    if (ec || !fs::exists(status)) fail(file, "cannot read the file: it does not exist");
    if (!fs::is_regular_file(status)) fail(file, "is not a regular file");
    // The size is tested before any byte is read, so an oversized file is refused without being
    // loaded.
    const auto size = fs::file_size(file, ec);
    if (ec) fail(file, "cannot read the file: " + ec.message());
    if (size > domain::model_file_max_bytes) {
        fail(file, "is too large for a model file (" + std::to_string(size) + " bytes)");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) fail(file, "cannot open the file");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) fail(file, "cannot read the file");
    if (!nesting_within(text, max_nesting)) {
        fail(file, "is nested more than " + std::to_string(max_nesting) + " levels deep");
    }
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        fail(file, std::string("is not valid JSON: ") + e.what());
    }
}

// The result refers into obj, which has to outlive it.
const json& field(const fs::path& file, const json& obj, const char* key, const char* where) {
    if (!obj.is_object() || !obj.contains(key)) {
        fail(file, std::string(where) + " lacks '" + key + "'");
    }
    return obj.at(key);
}

double number(const fs::path& file, const json& v, const std::string& what) {
    // The type test comes first because get<double> on a string would throw the library's own
    // exception instead of a model_error.
    if (!v.is_number() || !std::isfinite(v.get<double>())) {
        fail(file, what + " is not a finite number");
    }
    return v.get<double>();
}

// Compares as long long before narrowing: 4294967297 cast to int first would pass as 1. A number
// written as 1.0 is refused, since the parser stores it as floating point.
int integer(const fs::path& file, const json& v, const std::string& what, int lo, int hi) {
    if (!v.is_number_integer() || v.get<long long>() < lo || v.get<long long>() > hi) {
        fail(file,
             what + " must be a whole number in " + std::to_string(lo) + ".." + std::to_string(hi));
    }
    return static_cast<int>(v.get<long long>());
}

std::string text(const fs::path& file, const json& v, const std::string& what) {
    if (!v.is_string()) fail(file, what + " must be a string");
    return v.get<std::string>();
}

std::vector<double> numbers(const fs::path& file, const json& v, std::size_t count,
                            const std::string& what) {
    // The exact length is what lets callers index the result up to count without another test.
    if (!v.is_array() || v.size() != count) {
        fail(file, what + " must be a list of " + std::to_string(count) + " numbers");
    }
    std::vector<double> out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(number(file, v[i], what + "[" + std::to_string(i) + "]"));
    }
    return out;
}

model_identity read_identity(const std::filesystem::path& file, const json& doc) {
    model_identity id;
    id.species_index =
        integer(file, field(file, doc, "species_index", "the model"), "species_index", 0, 3);
    const json& validated = field(file, doc, "validated", "the model");
    if (!validated.is_boolean()) fail(file, "validated must be true or false");
    id.warning = text(file, field(file, doc, "warning", "the model"), "warning");
    // Both sides equal means a contradiction: validated with a warning, or not validated and
    // without one.
    if (validated.get<bool>() == !id.warning.empty()) {
        fail(file, "a model carries a warning exactly when it is not validated");
    }
    id.threshold = number(file, field(file, doc, "threshold", "the model"), "threshold");
    if (!(id.threshold > 0.0 && id.threshold < 1.0)) fail(file, "threshold lies outside (0, 1)");
    return id;
}

}  // namespace tandrel::models::detail
