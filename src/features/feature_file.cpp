#include "features/feature_file.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <stdexcept>

#include <unistd.h>

#include "base/atomic_file.hpp"
#include "features/feature_vector.hpp"
#include "base/number_format.hpp"
#include "features/thousandths.hpp"

namespace tandrel {

namespace {
void append_int(std::string& out, long long v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
}  // namespace

std::string feature_file_text(std::span<const double> v) {
    if (v.size() != feature_count) {
        throw std::invalid_argument("a feature file holds " + std::to_string(feature_count) +
                                    " values, not " + std::to_string(v.size()));
    }
    // Every value a feature vector can hold lies in 0..1 (the Markov values may be NaN); a
    // value outside would be written as an undefined or meaningless integer.
    for (int p = 0; p < feature_count; ++p) {
        const double x = v[p];
        if (p >= pseknc_value_count && std::isnan(x)) continue;
        if (!(x >= 0.0 && x <= 1.0)) {
            throw std::invalid_argument("a feature file holds values between 0 and 1, not " +
                                        format_table_value(x) + " (position " + std::to_string(p) +
                                        ")");
        }
    }
    std::string out;
    out.reserve(8 * feature_count);
    out += ",0\r\n";
    for (int p = 0; p < pseknc_value_count; ++p) {
        append_int(out, p);
        out += ',';
        append_int(out, whole_thousandths(v[p]));
        out += "\r\n";
    }
    for (int p = pseknc_value_count; p < feature_count; ++p) {
        append_int(out, p);
        out += ',';
        append_markov_value(out, v[p]);
        out += "\r\n";
    }
    return out;
}

void write_feature_file(const std::filesystem::path& path, std::span<const double> v) {
    const std::string text = feature_file_text(v);
    // The older file goes first: should this write fail, nothing under the name can be taken
    // for this sequence's features, and the new file is a creation, not a replacement, which
    // ext4 makes costly (it flushes the replaced file's data at the rename). Only a file is
    // removed; a folder of that name stays and the write fails.
    ::unlink(path.c_str());
    write_file_atomically(path, text);
}

std::vector<double> to_file_units(const std::vector<double>& vector) {
    if (vector.size() != static_cast<std::size_t>(feature_count)) {
        throw std::invalid_argument("a feature vector holds " + std::to_string(feature_count) +
                                    " values, not " + std::to_string(vector.size()));
    }
    std::vector<double> out(vector.size());
    for (int p = 0; p < pseknc_value_count; ++p) {
        if (!(vector[p] >= 0.0 && vector[p] <= 1.0)) {
            throw std::invalid_argument("feature " + std::to_string(p + 1) + " is " +
                                        std::to_string(vector[p]) + ", not within 0..1");
        }
        out[p] = whole_thousandths(vector[p]);
    }
    for (int p = pseknc_value_count; p < feature_count; ++p) {
        if (std::isnan(vector[p])) {
            out[p] = vector[p];
            continue;
        }
        // The feature file's %.6g text read back, as the module reads the file.
        char text[32];
        std::snprintf(text, sizeof text, "%.6g", vector[p]);
        out[p] = std::strtod(text, nullptr);
    }
    return out;
}

}  // namespace tandrel
