// The feature file writer on arbitrary vectors: it refuses exactly the vectors with a value
// outside 0..1 (NaN allowed only at the Markov positions), and otherwise writes the bytes
// that the reference's snprintf writes: 551 CR LF lines, the index column 0..549, whole
// thousandths, then six significant digits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/feature_file.hpp"
#include "reference_features.hpp"

namespace {

[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// One value from up to three bytes: mostly whole thousandths, some fractions, some specials.
double value_from(const std::uint8_t* d) {
    const unsigned sel = d[0];
    const unsigned u = d[1] | (d[2] << 8);
    if (sel < 180) return static_cast<double>(u % 1001) / 1000.0;
    if (sel < 240) return static_cast<double>(u) / 65535.0;
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               1e10,
                               -0.0,
                               std::numeric_limits<double>::infinity(),
                               1.0000000000000002,
                               -1e-300,
                               1e-300,
                               0.9999999999999999,
                               -1.0,
                               2147483.648,
                               5e-324,
                               1.0,
                               0.0,
                               1.0 / 3.0,
                               std::nextafter(0.001, 0.0)};
    return specials[sel - 240];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<double> v(550, 0.0);
    for (std::size_t i = 0; i + 3 <= size && i / 3 < 550; i += 3) v[i / 3] = value_from(data + i);
    // Spread short inputs over the whole vector, the Markov block above all.
    if (size >= 3 && size < 550 * 3) {
        for (int p = 534; p < 550; ++p) v[p] = value_from(data + (p * 7) % (size - 2));
    }
    bool valid = true;
    for (int p = 0; p < 550; ++p) {
        const bool nan_ok = p >= 534 && std::isnan(v[p]);
        if (!nan_ok && !(v[p] >= 0.0 && v[p] <= 1.0)) valid = false;
    }
    std::string text;
    try {
        text = tandrel::feature_file_text(v);
    } catch (const std::invalid_argument&) {
        if (valid) broken("a valid vector refused");
        return 0;
    }
    if (!valid) broken("an invalid vector written");
    if (text != tandrel::reference::feature_file_text(v)) broken("the reference's bytes");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find("\r\n", at);
        if (end == std::string::npos) broken("every line ends in CR LF");
        const std::string line = text.substr(at, end - at);
        if (lines > 0) {
            const auto comma = line.find(',');
            if (line.substr(0, comma) != std::to_string(lines - 1)) broken("the index column");
            if (lines <= 534) {
                const long k = std::strtol(line.c_str() + comma + 1, nullptr, 10);
                if (k < 0 || k > 1000 || k != static_cast<long>(v[lines - 1] * 1000.0)) {
                    broken("whole thousandths");
                }
            }
        } else if (line != ",0") {
            broken("the first line");
        }
        ++lines;
        at = end + 2;
    }
    if (lines != 551) broken("551 lines");
    return 0;
}
