/*
 * Formats feature vectors as comma-separated text in two layouts. feature_table gives each vector
 * a column and each feature a line, while feature_row and append_feature_row put one vector on one
 * line, to go under the header from feature_row_header. Both layouts check the vector length
 * before writing, so a wrong length throws without leaving a partial row. The rows pass the name
 * through append_csv_field, and feature_row_name returns that same text alone.
 */
#include "features/feature_table.hpp"

#include <stdexcept>

#include "features/feature_vector.hpp"
#include "base/number_format.hpp"

namespace tandrel {

namespace {
void require_length(std::span<const double> v) {
    if (v.size() != feature_count) {
        throw std::invalid_argument("a feature vector holds " + std::to_string(feature_count) +
                                    " values, not " + std::to_string(v.size()));
    }
}

// Quotes only a field that holds a comma, a quote or a line break, and doubles the quotes inside:
// a,"b" becomes "a,""b""", while chr7 stays bare.
void append_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}
}  // namespace

std::string feature_table(std::span<const std::string> names,
                          std::span<const std::vector<double>> vectors, std::string_view newline) {
    if (names.size() != vectors.size()) {
        throw std::invalid_argument("feature table: " + std::to_string(names.size()) +
                                    " names for " + std::to_string(vectors.size()) + " vectors");
    }
    for (const auto& v : vectors) require_length(v);
    std::string out;
    out.reserve((names.size() + 1) * feature_count * 8);
    out += ',';
    for (const auto& n : names) {
        out += n;
        out += ',';
    }
    out += newline;
    // For names a and b the first line is ,a,b, and the next is f1,x,y, where x and y come from
    // index 0 of each vector. Labels count from 1, and a comma also follows the last cell.
    for (int j = 1; j <= feature_count; ++j) {
        out += 'f';
        out += std::to_string(j);
        out += ',';
        for (const auto& v : vectors) {
            append_table_value(out, v[j - 1]);
            out += ',';
        }
        out += newline;
    }
    return out;
}

void append_feature_row(std::string& out, std::string_view name, std::span<const double> vector) {
    require_length(vector);
    append_csv_field(out, name);
    append_table_values(out, vector, ',', true);
    out += '\n';
}

void append_feature_row(std::string& out, std::string_view name, std::span<const double> vector,
                        std::span<const std::uint16_t> pseknc_thousandths) {
    require_length(vector);
    append_csv_field(out, name);
    append_table_values(out, vector, pseknc_thousandths, ',', true);
    out += '\n';
}

std::string feature_row(std::string_view name, std::span<const double> vector) {
    std::string out;
    out.reserve(name.size() + 3 + feature_count * 33);  // room for append_table_values
    append_feature_row(out, name, vector);
    return out;
}

std::string feature_row_name(std::string_view name) {
    std::string out;
    append_csv_field(out, name);
    return out;
}

std::string feature_row_header() {
    std::string out = "name";
    for (int j = 1; j <= feature_count; ++j) out += ",f" + std::to_string(j);
    out += '\n';
    return out;
}

}  // namespace tandrel
