// The feature vector of arbitrary bytes (letters other than A, C, G, T count nowhere): every
// PseKNC value a whole thousandth in 0..1, the Markov values those of a recount of the
// letter pairs, and (for short ones) every bit as the literal reference computes it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "features/feature_vector.hpp"
#include "reference_features.hpp"

namespace {

[[noreturn]] void broken(const char* property, int position) {
    std::fprintf(stderr, "property broken: %s at position %d\n", property, position);
    std::abort();
}

int markov_rank(char c) {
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Bytes with the low bit of the first one set are mapped onto A, C, G, T (most inputs
    // would otherwise hold almost no bases); else they are taken as they are.
    if (size < 1) return 0;
    std::string s(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        for (char& c : s) {
            const auto u = static_cast<unsigned char>(c);
            c = u < 240 ? "ACGT"[u & 3] : static_cast<char>(u & 0x7f);
        }
    }
    if (s.size() < tandrel::min_feature_length) return 0;
    const auto v = tandrel::feature_vector(s);
    if (v.size() != 550) broken("550 values", -1);
    for (int p = 0; p < 534; ++p) {
        const double k = std::nearbyint(v[p] * 1000.0);
        if (!(v[p] >= 0.0 && v[p] <= 1.0) || k / 1000.0 != v[p]) {
            broken("a whole thousandth in 0..1", p);
        }
    }
    long long single[4] = {}, pair[16] = {};
    for (std::size_t i = 0; i < s.size(); ++i) {
        const int a = markov_rank(s[i]);
        if (a < 0) continue;
        ++single[a];
        if (i + 1 < s.size() && markov_rank(s[i + 1]) >= 0) ++pair[a * 4 + markov_rank(s[i + 1])];
    }
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const double expected =
                static_cast<double>(pair[x * 4 + y]) / static_cast<double>(single[x]);
            const double got = v[534 + x * 4 + y];
            if (!(got == expected || (std::isnan(got) && std::isnan(expected)))) {
                broken("Markov value equals the recount", 534 + x * 4 + y);
            }
        }
    }
    // The block for lambda 0 is the truncated frequencies (its denominator is 1): a recount.
    long long triplets[64] = {};
    const auto rank = [](char c) {  // the vocabulary's letter order G, A, C, T
        return c == 'G' ? 0 : c == 'A' ? 1 : c == 'C' ? 2 : c == 'T' ? 3 : -1;
    };
    for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
        const int a = rank(s[i]), b = rank(s[i + 1]), c = rank(s[i + 2]);
        if (a >= 0 && b >= 0 && c >= 0) ++triplets[a * 16 + b * 4 + c];
    }
    const double positions = static_cast<double>(s.size() - 2);
    for (int k = 0; k < 64; ++k) {
        const double f = static_cast<double>(triplets[k]) / positions;
        if (v[k] != static_cast<double>(static_cast<int>(f * 1000.0)) / 1000.0) {
            broken("lambda 0 block equals the recount", k);
        }
    }
    // The literal reference is slow (it searches the vocabulary by string comparison), so
    // only short sequences meet it; the tests compare long ones.
    if (s.size() > 60) return 0;
    const auto ref =
        tandrel::reference::feature_vector(s, tandrel::reference::theta_mode::memoised);
    for (int p = 0; p < 550; ++p) {
        if (std::memcmp(&v[p], &ref[p], sizeof(double)) != 0 &&
            !(std::isnan(v[p]) && std::isnan(ref[p]))) {
            broken("the reference's bits", p);
        }
    }
    return 0;
}
