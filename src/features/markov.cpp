#include "features/markov.hpp"

#include <array>
#include <cstdint>

namespace tandrel {

namespace {
// Rank in the Markov letter order A, G, C, T (not the vocabulary order); 4 for every other
// byte.
constexpr std::array<std::uint8_t, 256> markov_codes = [] {
    std::array<std::uint8_t, 256> c{};
    c.fill(4);
    c['A'] = 0;
    c['G'] = 1;
    c['C'] = 2;
    c['T'] = 3;
    return c;
}();
}  // namespace

std::array<double, 20> kmm(std::string_view s) {
    // One count per byte, without a branch: the pair of its code and the code before it (4
    // before the first byte). A pair with a code 4 in it is counted and never read; each
    // letter X is the second of exactly one pair, so its count is the sum of column X.
    // 64-bit counts: a record may be longer than 2^32 bases.
    std::array<std::int64_t, 25> pair{};
    unsigned previous = 4;
    for (unsigned char c : s) {
        const unsigned r = markov_codes[c];
        ++pair[previous * 5 + r];
        previous = r;
    }
    std::array<double, 20> out{};
    for (int x = 0; x < 4; ++x) {
        std::int64_t single = 0;
        for (int before = 0; before < 5; ++before) single += pair[before * 5 + x];
        for (int y = 0; y < 4; ++y) {
            out[1 + x * 4 + y] = static_cast<double>(pair[x * 5 + y]) / static_cast<double>(single);
        }
    }
    return out;
}

}  // namespace tandrel
