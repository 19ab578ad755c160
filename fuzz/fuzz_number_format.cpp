// The number formats on arbitrary doubles: the feature table's form must be printf's "%.15G"
// (NaN, the infinities and -0 written as documented), the Markov form printf's "%.6g", and
// the table of whole thousandths must give the same bytes as the general path. The doubles
// come raw from the input, and as k / 1000 and their neighbours from two-byte counts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/number_format.hpp"
#include "features/thousandths.hpp"

namespace {

[[noreturn]] void broken(const char* property, double x) {
    std::fprintf(stderr, "property broken: %s for %.17g\n", property, x);
    std::abort();
}

std::string printf_table(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    if (x == 0.0) return "0";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15G", x);
    return buf;
}

std::string printf_markov(double x) {
    if (std::isnan(x)) return "nan";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", x);
    return buf;
}

void check(double x) {
    const std::string table = tandrel::format_table_value(x);
    if (table != printf_table(x)) broken("table form is %.15G", x);
    std::string general;
    tandrel::append_general_table_value(general, x);
    if (general != table) broken("general path and table agree", x);
    std::string markov;
    tandrel::append_markov_value(markov, x);
    if (markov != printf_markov(x)) broken("Markov form is %.6g", x);
    if (tandrel::thousandths_in_range(x)) {
        const std::int32_t k = tandrel::whole_thousandths(x);
        if (static_cast<double>(k) != std::trunc(x * 1000.0)) broken("thousandths truncate", x);
        if (tandrel::truncate_thousandths(x) != static_cast<double>(k) / 1000.0) {
            broken("truncation divides by 1000", x);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<double> values;
    for (std::size_t i = 0; i + 8 <= size && i < 128; i += 8) {
        double x;
        std::memcpy(&x, data + i, 8);
        values.push_back(x);
    }
    for (std::size_t i = 0; i + 2 <= size && i < 32; i += 2) {
        const double t = static_cast<double>((data[i] | (data[i + 1] << 8)) % 1001) / 1000.0;
        values.push_back(t);
        values.push_back(std::nextafter(t, 2.0));
        values.push_back(std::nextafter(t, -1.0));
    }
    for (const double x : values) check(x);
    // A row of values at once, as the row layout writes them.
    std::string row, singles;
    tandrel::append_table_values(row, values, ',', true);
    for (const double x : values) {
        singles += ',';
        tandrel::append_table_value(singles, x);
    }
    if (row != singles) broken("a row equals its values one by one", 0.0);
    return 0;
}
