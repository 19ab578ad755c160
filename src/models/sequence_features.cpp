#include "models/sequence_features.hpp"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace tandrel {

namespace {

// A C G T as 0 1 2 3, so that the complement of a code is 3 - code.
int base_code(char c) {
    switch (c) {
        case 'A':
            return 0;
        case 'C':
            return 1;
        case 'G':
            return 2;
        case 'T':
            return 3;
        default:
            return -1;
    }
}

// Bit set of the bases an IUPAC letter stands for (A = 1, C = 2, G = 4, T = 8); 0 if unknown.
unsigned iupac_mask(char c) {
    switch (c) {
        case 'A':
            return 1;
        case 'C':
            return 2;
        case 'G':
            return 4;
        case 'T':
            return 8;
        case 'W':
            return 1 | 8;
        case 'S':
            return 2 | 4;
        case 'R':
            return 1 | 4;
        case 'Y':
            return 2 | 8;
        case 'K':
            return 4 | 8;
        case 'M':
            return 1 | 2;
        case 'N':
            return 15;
        default:
            return 0;
    }
}

enum feature_index : std::size_t {
    f_pwm_best,
    f_core_exact,
    f_core_near,
    f_b_at,
    f_b_skew,
    f_b_longest_tract,
    f_b_tract_share,
    f_b_longest_at_run,
    f_c_at,
    f_c_skew,
    f_c_longest_tract,
    f_c_longest_at_run,
    f_window_at,
    f_window_longest_tract,
    f_window_tract_share,
    f_window_longest_at_run,
    f_count
};

// Composition of a stretch read on one strand: counts and runs, all integers.
struct stretch_summary {
    long length = 0;
    long a = 0;  // on the strand read
    long t = 0;
    long longest_tract = 0;   // longest run of one letter, A or T
    long tract_bases = 0;     // bases in A or T runs of at least tract_min
    long longest_at_run = 0;  // longest run of A/T letters in any mixture
};

// Summary of codes[begin, end) read forward, or reverse-complemented when `reverse`.
// Runs and the A/T total are the same on both strands; only A and T swap.
stretch_summary summarise(const std::vector<unsigned char>& codes, long begin, long end,
                          bool reverse, int tract_min) {
    stretch_summary s;
    begin = std::max(begin, 0L);
    end = std::min(end, static_cast<long>(codes.size()));
    if (end <= begin) return s;
    s.length = end - begin;
    // Branch-free: a run of one letter grows or restarts at every base; an A or T run adds
    // tract_min bases when it reaches tract_min and one more base at every step after.
    long run = 0, at_run = 0;
    int previous = -1;
    const long tmin = tract_min;
    for (long i = begin; i < end; ++i) {
        const int c = codes[static_cast<std::size_t>(i)];
        const long is_at = (c == 0) | (c == 3);
        s.a += c == 0;
        s.t += c == 3;
        run = c == previous ? run + 1 : 1;
        previous = c;
        s.longest_tract = std::max(s.longest_tract, is_at * run);
        s.tract_bases += is_at * ((run == tmin) * tmin + (run > tmin));
        at_run = is_at * (at_run + 1);
        s.longest_at_run = std::max(s.longest_at_run, at_run);
    }
    if (reverse) std::swap(s.a, s.t);
    return s;
}

double share(long part, long whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

double skew(long t, long a) {
    return t + a > 0 ? static_cast<double>(t - a) / static_cast<double>(t + a) : 0.0;
}

// The best match of the ACS matrix over every start on both strands of codes[0, n).
acs_match best_match_of(const unsigned char* at, long n, const sequence_feature_definition& d) {
    const long width = static_cast<long>(d.pwm.size());
    // Matrix scores at every start on both strands. The matrix positions are taken in
    // groups of three (the last group may hold one or two); a group's value for a triplet
    // of bases is (l1 + l2) + l3, tabulated once, and a start's score is the sum of its
    // groups' values in order. The loop runs over groups outside and starts inside, so the
    // starts' independent sums pipeline while each is added up in exactly that order.
    const long starts = n - width + 1;
    const long groups = (width + 2) / 3;
    // Triplet indices at every position: forward 16 x(p) + 4 x(p+1) + x(p+2); reverse, the
    // complements read backwards from p+2; shorter tails for a last group of one or two.
    std::vector<unsigned char> f3(static_cast<std::size_t>(n)), r3(static_cast<std::size_t>(n));
    for (long p = 0; p < n; ++p) {
        const int a = at[p], b = p + 1 < n ? at[p + 1] : 0, c = p + 2 < n ? at[p + 2] : 0;
        f3[static_cast<std::size_t>(p)] = static_cast<unsigned char>(16 * a + 4 * b + c);
        r3[static_cast<std::size_t>(p)] =
            static_cast<unsigned char>(16 * (3 - c) + 4 * (3 - b) + (3 - a));
    }
    std::vector<double> fwd(static_cast<std::size_t>(starts), 0.0);
    std::vector<double> rev(static_cast<std::size_t>(starts), 0.0);
    std::array<double, 64> table{};
    for (long g = 0; g < groups; ++g) {
        const long j0 = 3 * g, size = std::min(3L, width - j0);
        // table[16 a + 4 b + c] for a full group; [4 a + b] or [a] for a short one.
        const long entries = size == 3 ? 64 : size == 2 ? 16 : 4;
        for (long e = 0; e < entries; ++e) {
            double v =
                d.pwm[static_cast<std::size_t>(j0)][static_cast<std::size_t>(size == 3   ? e / 16
                                                                             : size == 2 ? e / 4
                                                                                         : e)];
            if (size >= 2) {
                v += d.pwm[static_cast<std::size_t>(j0 + 1)]
                          [static_cast<std::size_t>(size == 3 ? e / 4 % 4 : e % 4)];
            }
            if (size == 3)
                v += d.pwm[static_cast<std::size_t>(j0 + 2)][static_cast<std::size_t>(e % 4)];
            table[static_cast<std::size_t>(e)] = v;
        }
        // Forward: bases j0.. of the start. Reverse: matrix position j reads the complement
        // of base start + width - 1 - j, so the group reads backwards from q = start +
        // width - 1 - j0; its index is taken from position q - (size - 1).
        // A short group uses the leading digits forward and the trailing ones in reverse.
        const long shift = 3 - size;
        const unsigned mask = (1u << (2 * size)) - 1;
        const unsigned char* f = f3.data() + j0;
        const unsigned char* r = r3.data() + (width - 1 - j0 - (size - 1));
        for (long i = 0; i < starts; ++i) {
            fwd[static_cast<std::size_t>(i)] +=
                table[static_cast<std::size_t>(f[i] >> (2 * shift))];
            rev[static_cast<std::size_t>(i)] += table[r[i] & mask];
        }
    }
    acs_match best;
    double& best_score = best.score;
    best_score = fwd[0];
    long best_start = 0;
    bool best_reverse = false;
    for (long i = 1; i < starts; ++i) {
        if (fwd[static_cast<std::size_t>(i)] > best_score) {
            best_score = fwd[static_cast<std::size_t>(i)];
            best_start = i;
        }
    }
    for (long i = 0; i < starts; ++i) {
        if (rev[static_cast<std::size_t>(i)] > best_score) {
            best_score = rev[static_cast<std::size_t>(i)];
            best_start = i;
            best_reverse = true;
        }
    }
    best.start = static_cast<std::size_t>(best_start);
    best.width = static_cast<std::size_t>(width);
    best.reverse = best_reverse;
    return best;
}

}  // namespace

const std::vector<std::string>& sequence_feature_names() {
    static const std::vector<std::string> names = {
        "pwm_best",
        "core_exact",
        "core_near",
        "b_at",
        "b_skew",
        "b_longest_tract",
        "b_tract_share",
        "b_longest_at_run",
        "c_at",
        "c_skew",
        "c_longest_tract",
        "c_longest_at_run",
        "window_at",
        "window_longest_tract",
        "window_tract_share",
        "window_longest_at_run",
    };
    return names;
}

static_assert(f_count == motif_feature_count);

std::string check_definition(const sequence_feature_definition& d) {
    if (d.pwm.empty() || d.pwm.size() > 64) return "the ACS matrix must have 1 to 64 positions";
    for (const auto& row : d.pwm) {
        for (double v : row) {
            if (!(v > -1e6 && v < 1e6)) return "the ACS matrix holds a value that is not finite";
        }
    }
    if (d.core.empty() || d.core.size() > 64) return "the ACS core must have 1 to 64 letters";
    for (char c : d.core) {
        if (iupac_mask(c) == 0) {
            return std::string("the ACS core holds a letter that is not IUPAC: '") + c + "'";
        }
    }
    if (d.core_mismatches < 0 || d.core_mismatches >= static_cast<int>(d.core.size())) {
        return "core_mismatches must lie between 0 and the core length - 1";
    }
    if (d.b_side < 0 || d.c_side < 0 || d.b_side > 100000 || d.c_side > 100000) {
        return "b_side and c_side must lie in 0..100000";
    }
    if (d.tract_min < 1 || d.tract_min > 1000) return "tract_min must lie in 1..1000";
    return "";
}

void sequence_features(std::string_view window, const sequence_feature_definition& d,
                       std::span<double> out) {
    if (out.size() != f_count) throw std::invalid_argument("wrong size of the feature output");
    const long n = static_cast<long>(window.size());
    const long width = static_cast<long>(d.pwm.size());
    const long core_width = static_cast<long>(d.core.size());
    if (n < width || n < core_width) {
        throw std::invalid_argument("window of " + std::to_string(n) +
                                    " bases is shorter than the ACS matrix or core");
    }
    std::vector<unsigned char> codes(static_cast<std::size_t>(n));
    for (long i = 0; i < n; ++i) {
        const int c = base_code(window[static_cast<std::size_t>(i)]);
        if (c < 0) throw std::invalid_argument("window holds a letter other than A, C, G, T");
        codes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(c);
    }

    const acs_match best = best_match_of(codes.data(), n, d);
    const double best_score = best.score;
    const long best_start = static_cast<long>(best.start);
    const bool best_reverse = best.reverse;
    const unsigned char* at = codes.data();

    // Core matches with their mismatch counts, both strands, in the same layout.
    const long core_starts = n - core_width + 1;
    std::vector<unsigned char> fwd_mm(static_cast<std::size_t>(core_starts), 0);
    std::vector<unsigned char> rev_mm(static_cast<std::size_t>(core_starts), 0);
    // Each base as one bit (A 1, C 2, G 4, T 8) and its complement's bit: a core letter
    // matches when its IUPAC mask holds the bit.
    std::vector<unsigned char> bit(static_cast<std::size_t>(n)),
        comp_bit(static_cast<std::size_t>(n));
    for (long p = 0; p < n; ++p) {
        bit[static_cast<std::size_t>(p)] = static_cast<unsigned char>(1u << at[p]);
        comp_bit[static_cast<std::size_t>(p)] = static_cast<unsigned char>(1u << (3 - at[p]));
    }
    for (long j = 0; j < core_width; ++j) {
        const auto m = static_cast<unsigned char>(iupac_mask(d.core[static_cast<std::size_t>(j)]));
        const unsigned char* f = bit.data() + j;
        const unsigned char* r = comp_bit.data() + (core_width - 1 - j);
        for (long i = 0; i < core_starts; ++i) {
            fwd_mm[static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(fwd_mm[static_cast<std::size_t>(i)] + ((f[i] & m) == 0));
            rev_mm[static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(rev_mm[static_cast<std::size_t>(i)] + ((r[i] & m) == 0));
        }
    }
    long exact = 0, near = 0;
    for (long i = 0; i < core_starts; ++i) {
        const int a = fwd_mm[static_cast<std::size_t>(i)], b = rev_mm[static_cast<std::size_t>(i)];
        exact += (a == 0) + (b == 0);
        near += (a <= d.core_mismatches) + (b <= d.core_mismatches);
    }

    // Flanks on the strand of the best match: B side 3' of it, C side 5' of it.
    stretch_summary b, c;
    if (!best_reverse) {
        b = summarise(codes, best_start + width, best_start + width + d.b_side, false, d.tract_min);
        c = summarise(codes, best_start - d.c_side, best_start, false, d.tract_min);
    } else {
        b = summarise(codes, best_start - d.b_side, best_start, true, d.tract_min);
        c = summarise(codes, best_start + width, best_start + width + d.c_side, true, d.tract_min);
    }
    const stretch_summary w = summarise(codes, 0, n, false, d.tract_min);

    out[f_pwm_best] = best_score;
    out[f_core_exact] = static_cast<double>(exact);
    out[f_core_near] = static_cast<double>(near);
    out[f_b_at] = share(b.a + b.t, b.length);
    out[f_b_skew] = skew(b.t, b.a);
    out[f_b_longest_tract] = static_cast<double>(b.longest_tract);
    out[f_b_tract_share] = share(b.tract_bases, b.length);
    out[f_b_longest_at_run] = static_cast<double>(b.longest_at_run);
    out[f_c_at] = share(c.a + c.t, c.length);
    out[f_c_skew] = skew(c.t, c.a);
    out[f_c_longest_tract] = static_cast<double>(c.longest_tract);
    out[f_c_longest_at_run] = static_cast<double>(c.longest_at_run);
    out[f_window_at] = share(w.a + w.t, w.length);
    out[f_window_longest_tract] = static_cast<double>(w.longest_tract);
    out[f_window_tract_share] = share(w.tract_bases, w.length);
    out[f_window_longest_at_run] = static_cast<double>(w.longest_at_run);
}

std::optional<acs_match> best_acs_match(std::string_view window,
                                        const sequence_feature_definition& d) {
    if (d.island || window.size() < d.pwm.size() || d.pwm.empty()) return std::nullopt;
    std::vector<unsigned char> codes(window.size());
    for (std::size_t i = 0; i < window.size(); ++i) {
        const int c = base_code(window[i]);
        if (c < 0) return std::nullopt;
        codes[i] = static_cast<unsigned char>(c);
    }
    return best_match_of(codes.data(), static_cast<long>(window.size()), d);
}

std::vector<double> sequence_features(std::string_view window,
                                      const sequence_feature_definition& definition) {
    std::vector<double> out(f_count);
    sequence_features(window, definition, out);
    return out;
}

const std::vector<std::string>& window_feature_names(const sequence_feature_definition& d) {
    return d.island ? island_feature_names() : sequence_feature_names();
}

std::size_t window_feature_count(const sequence_feature_definition& d) {
    return d.island ? island_feature_count : sequence_feature_count();
}

std::size_t window_minimum_length(const sequence_feature_definition& d) {
    return d.island ? 1 : std::max(d.pwm.size(), d.core.size());
}

void window_features(std::string_view window, const sequence_feature_definition& d,
                     std::span<double> out) {
    if (d.island) {
        island_features(window, *d.island, out);
    } else {
        sequence_features(window, d, out);
    }
}

}  // namespace tandrel
