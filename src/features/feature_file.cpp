#include "feature_file.hpp"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include <unistd.h>

#include "atomic_file.hpp"
#include "feature_vector.hpp"
#include "number_format.hpp"
#include "thousandths.hpp"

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

}  // namespace tandrel
