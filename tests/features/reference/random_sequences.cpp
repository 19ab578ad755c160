/*
 * Builds sequences, lengths and integers from a Mersenne Twister that the caller owns and passes
 * by reference. The sequence builder picks an alphabet for the kind and draws letters through the
 * integer helper, so everything depends on the generator's state. Adding, dropping or reordering a
 * single draw therefore changes all later output for the same seed.
 */
#include "random_sequences.hpp"

#include <algorithm>
#include <cmath>

namespace tandrel::reference {

namespace {
char pick(std::mt19937_64& rng, const std::string& letters) {
    return letters[static_cast<std::size_t>(
        random_int(rng, 0, static_cast<std::int64_t>(letters.size()) - 1))];
}

std::string letters_of(sequence_kind kind) {
    switch (kind) {
        case sequence_kind::missing_a:
            return "CGT";
        case sequence_kind::missing_c:
            return "AGT";
        case sequence_kind::missing_g:
            return "ACT";
        case sequence_kind::missing_t:
            return "ACG";
        case sequence_kind::gc_rich:
            return "GGGGGGGGGCCCCCCCCCAT";
        default:
            return "ACGT";
    }
}
}  // namespace

const char* kind_name(sequence_kind kind) {
    switch (kind) {
        case sequence_kind::uniform:
            return "uniform";
        case sequence_kind::missing_a:
            return "missing_a";
        case sequence_kind::missing_c:
            return "missing_c";
        case sequence_kind::missing_g:
            return "missing_g";
        case sequence_kind::missing_t:
            return "missing_t";
        case sequence_kind::runs:
            return "runs";
        case sequence_kind::gc_rich:
            return "gc_rich";
        case sequence_kind::other_bytes:
            return "other_bytes";
    }
    // Reached for a value outside the enumerators; with no default case, a compiler can warn when
    // a new kind is not handled.
    return "unknown";
}

std::int64_t random_int(std::mt19937_64& rng, std::int64_t lo, std::int64_t hi) {
    // The range must satisfy lo <= hi. For 0 to 7 the span is 8 and the remainder is 0 to 7.
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<std::int64_t>(rng() % span);
}

std::size_t random_length(std::mt19937_64& rng, std::size_t lo, std::size_t hi) {
    // The top 53 bits fill a double's precision exactly, giving u in [0, 1).
    const double u = static_cast<double>(rng() >> 11) * 0x1.0p-53;
    // Needs lo >= 1 for the logarithm. Using hi + 1 lets truncation reach hi: for 55 to 2000, u =
    // 0.5 gives about 331.7, so 331. The clamp below absorbs rounding in exp and log.
    const double x =
        std::exp(std::log(static_cast<double>(lo)) +
                 u * (std::log(static_cast<double>(hi) + 1.0) - std::log(static_cast<double>(lo))));
    const auto len = static_cast<std::size_t>(x);
    return len < lo ? lo : (len > hi ? hi : len);
}

std::string random_sequence(std::mt19937_64& rng, std::size_t length, sequence_kind kind) {
    std::string s;
    s.reserve(length);
    if (kind == sequence_kind::runs) {
        // One sequence in eight is a single letter throughout.
        const bool single = random_int(rng, 0, 7) == 0;
        const char only = pick(rng, "ACGT");
        while (s.size() < length) {
            const char c = single ? only : pick(rng, "ACGT");
            const auto run = static_cast<std::size_t>(random_int(rng, 1, 200));
            // The last run is cut to land on the exact length.
            s.append(std::min(run, length - s.size()), c);
        }
        return s;
    }
    const std::string letters = letters_of(kind);
    for (std::size_t i = 0; i < length; ++i) {
        // About one position in 50 leaves the plain alphabet.
        if (kind == sequence_kind::other_bytes && random_int(rng, 0, 49) == 0) {
            switch (random_int(rng, 0, 2)) {
                case 0:
                    s += 'N';
                    break;
                case 1:
                    s += pick(rng, "acgt");
                    break;
                default:
                    s += static_cast<char>(random_int(rng, 0, 255));
                    break;
            }
        } else {
            s += pick(rng, letters);
        }
    }
    return s;
}

}  // namespace tandrel::reference
