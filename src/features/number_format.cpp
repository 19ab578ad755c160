#include "number_format.hpp"

#include <charconv>
#include <cmath>

namespace tandrel {

namespace {
// std::to_chars with a precision formats as printf does in the "C" locale, unlike
// snprintf, whose decimal point follows the process locale (which a GUI toolkit sets).
std::string::size_type append_general(std::string& out, double x, int precision) {
    char buf[64];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, precision);
    const auto start = out.size();
    out.append(buf, result.ptr);
    return start;
}
}  // namespace

void append_table_value(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "NaN";
    } else if (std::isinf(x)) {
        out += x > 0 ? "Infinity" : "-Infinity";
    } else if (x == 0.0) {
        out += '0';  // negative zero too
    } else {
        const auto start = append_general(out, x, 15);
        for (auto i = start; i < out.size(); ++i) {
            if (out[i] == 'e') out[i] = 'E';
        }
    }
}

std::string format_table_value(double x) {
    std::string s;
    append_table_value(s, x);
    return s;
}

void append_markov_value(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "nan";
    } else {
        append_general(out, x, 6);
    }
}

}  // namespace tandrel
