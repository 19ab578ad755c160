#include "features/markov.hpp"

#include <cstdint>

namespace tandrel {

namespace {
// Rank in the Markov letter order A, G, C, T (not the vocabulary order).
constexpr int markov_rank(unsigned char c) {
    switch (c) {
        case 'A':
            return 0;
        case 'G':
            return 1;
        case 'C':
            return 2;
        case 'T':
            return 3;
        default:
            return -1;
    }
}
}  // namespace

std::array<double, 20> kmm(std::string_view s) {
    // 64-bit counts: a record may be longer than 2^32 bases.
    std::array<std::int64_t, 4> single{};
    std::array<std::int64_t, 16> pair{};
    int previous = -1;
    for (unsigned char c : s) {
        const int r = markov_rank(c);
        if (r >= 0) {
            ++single[r];
            if (previous >= 0) ++pair[previous * 4 + r];
        }
        previous = r;
    }
    std::array<double, 20> out{};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            out[1 + x * 4 + y] =
                static_cast<double>(pair[x * 4 + y]) / static_cast<double>(single[x]);
        }
    }
    return out;
}

}  // namespace tandrel
