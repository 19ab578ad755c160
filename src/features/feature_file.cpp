#include "feature_file.hpp"

#include <charconv>
#include <stdexcept>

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
    write_file_atomically(path, feature_file_text(v));
}

}  // namespace tandrel
