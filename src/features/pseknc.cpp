#include "features/pseknc.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "base/number_format.hpp"
#include "features/thousandths.hpp"

namespace tandrel {

namespace {
constexpr double weight = 0.05;
}

const pseknc_constants& pseknc_tables() {
    static const pseknc_constants constants = [] {
        pseknc_constants c;
        c.mv = compute_statistics(mv_d_table());
        c.nucl = compute_statistics(nucl_table());
        for (int a = 0; a < vocabulary_size; ++a) {
            for (int b = 0; b < vocabulary_size; ++b) {
                // Each standardised value by itself, then the difference: the table
                // difference is never formed first.
                const double d_a = c.mv.standardised[a] - c.mv.standardised[b];
                const double d_b = c.nucl.standardised[a] - c.nucl.standardised[b];
                c.pair_correlation[a * vocabulary_size + b] = (d_b * d_b + d_a * d_a) * 0.5;
            }
        }
        return c;
    }();
    return constants;
}

void correlation_factors(std::span<const std::uint8_t> idx, std::span<double> theta) {
    tier_means(idx, pseknc_tables().pair_correlation.data(), theta);
}

namespace {
#if defined(__x86_64__) && defined(__GNUC__)
// The sums of `tiers` (at most 8 * K) tiers, eight to a vector register, over every
// position: at each position the 64 values of its row of the pair table are held in eight
// registers and each lane looks up the value for its tier's second position among them
// (two-table permutes and blends, no gather). Lane j adds exactly the values the scalar
// loop adds for tier j, in the same ascending order: the same sums, bit for bit. Lanes past
// the last tier add values that are never used, as long as every index they read is inside
// the list; from there on (the last 8 K positions and the end, where fewer tiers have a
// second position) each lane adds only where the scalar loop does, and reads nothing past
// the list.
#define TANDREL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl"), always_inline)) inline

// The values of 8 tiers' second positions x in the row t (64 values in 8 registers).
TANDREL_AVX512 __m512d look_up(const __m512d (&t)[8], __m512i x) {
    const __m512d v01 = _mm512_permutex2var_pd(t[0], x, t[1]);
    const __m512d v23 = _mm512_permutex2var_pd(t[2], x, t[3]);
    const __m512d v45 = _mm512_permutex2var_pd(t[4], x, t[5]);
    const __m512d v67 = _mm512_permutex2var_pd(t[6], x, t[7]);
    const __mmask8 high16 = _mm512_test_epi64_mask(x, _mm512_set1_epi64(16));
    const __mmask8 high32 = _mm512_test_epi64_mask(x, _mm512_set1_epi64(32));
    const __m512d low = _mm512_mask_blend_pd(high16, v01, v23);
    const __m512d high = _mm512_mask_blend_pd(high16, v45, v67);
    return _mm512_mask_blend_pd(high32, low, high);
}

TANDREL_AVX512 void load_row(const double* row, __m512d (&t)[8]) {
    for (int r = 0; r < 8; ++r) t[r] = _mm512_loadu_pd(row + 8 * r);
}

template <int K>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void tier_sums_avx512(
    const std::uint8_t* s, std::int64_t n, std::int64_t tiers, const double* pair, double* acc) {
    __m512d sums[K];
    for (int k = 0; k < K; ++k) sums[k] = _mm512_setzero_pd();
    const std::int64_t whole = std::min(n - tiers, n - 8 * K);  // every lane reads inside
    std::int64_t p = 0;
    for (; p < whole; ++p) {
        __m512d t[8];
        load_row(pair + s[p] * vocabulary_size, t);
        const std::uint8_t* next = s + p + 1;
        for (int k = 0; k < K; ++k) {
            const __m512i x = _mm512_maskz_cvtepu8_epi64(
                0xFF, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(next + 8 * k)));
            sums[k] = _mm512_add_pd(sums[k], look_up(t, x));
        }
    }
    for (; p < n - 1; ++p) {
        __m512d t[8];
        load_row(pair + s[p] * vocabulary_size, t);
        const std::uint8_t* next = s + p + 1;
        const std::int64_t reach = std::min(tiers, n - 1 - p);  // tiers with a second position
        for (int k = 0; k < K; ++k) {
            const std::int64_t lanes = std::clamp<std::int64_t>(reach - 8 * k, 0, 8);
            if (lanes == 0) break;
            const auto mask = static_cast<__mmask8>((1u << lanes) - 1);
            const __m512i x =
                _mm512_maskz_cvtepu8_epi64(0xFF, _mm_maskz_loadu_epi8(mask, next + 8 * k));
            sums[k] = _mm512_mask_add_pd(sums[k], mask, sums[k], look_up(t, x));
        }
    }
    for (int k = 0; k < K; ++k) _mm512_storeu_pd(acc + 8 * k, sums[k]);
}
#undef TANDREL_AVX512

using tier_sums_fn = void (*)(const std::uint8_t*, std::int64_t, std::int64_t, const double*,
                              double*);
constexpr std::array<tier_sums_fn, 8> tier_sums_by_vectors = {
    tier_sums_avx512<1>, tier_sums_avx512<2>, tier_sums_avx512<3>, tier_sums_avx512<4>,
    tier_sums_avx512<5>, tier_sums_avx512<6>, tier_sums_avx512<7>, tier_sums_avx512<8>};

bool has_avx512() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
}
#endif

// theta_j = the sum of tier j / its pair count.
void divide_sums(const double* acc, std::int64_t n, std::span<double> theta) {
    const std::int64_t tiers = static_cast<std::int64_t>(theta.size());
    for (std::int64_t j = 1; j <= tiers; ++j) {
        theta[j - 1] = acc[j - 1] / static_cast<double>(n - j);
    }
}

void tier_means_from(std::span<const std::uint8_t> idx, const double* pair, std::span<double> theta,
                     bool vector_units) {
    // Positions are 64-bit: a record may be longer than 2^32 bases.
    const std::int64_t n = static_cast<std::int64_t>(idx.size());
    const std::int64_t tiers = static_cast<std::int64_t>(theta.size());
    if (tiers == 0) return;
    if (tiers > n - 1) throw std::invalid_argument("tier_means: too few positions");
    // One running sum per tier, each still added in ascending position order; walking the
    // positions once and the tiers inside keeps the sums independent (no reassociation)
    // while the sequence is read only once.
    // The sums of the usual depths live on the stack: no allocation per sequence.
    constexpr std::int64_t stack_tiers = 64;
    std::array<double, stack_tiers> small{};
    std::vector<double> large;
    if (tiers > stack_tiers) large.assign(static_cast<std::size_t>(tiers), 0.0);
    double* acc = tiers > stack_tiers ? large.data() : small.data();
    const std::uint8_t* s = idx.data();
    const std::int64_t full = n - tiers;  // positions p where every tier 1..J has a partner
#if defined(__x86_64__) && defined(__GNUC__)
    // All the tiers in vector registers (the sums of 64 tiers at most fill 8 of them).
    if (vector_units && tiers <= stack_tiers && has_avx512()) {
        const std::int64_t vectors = (tiers + 7) / 8;
        tier_sums_by_vectors[static_cast<std::size_t>(vectors - 1)](s, n, tiers, pair, acc);
        divide_sums(acc, n, theta);
        return;
    }
#else
    (void)vector_units;
#endif
    std::int64_t p = 0;
    // Four positions per pass over the sums: tier j still adds p, p+1, p+2, p+3 in this
    // order, one after the other, but its running sum is loaded and stored once, not four
    // times.
    for (; p + 4 <= full; p += 4) {
        const double* r0 = pair + s[p] * vocabulary_size;
        const double* r1 = pair + s[p + 1] * vocabulary_size;
        const double* r2 = pair + s[p + 2] * vocabulary_size;
        const double* r3 = pair + s[p + 3] * vocabulary_size;
        const std::uint8_t* next = s + p + 1;
        // Position p + k pairs with next[j + k]: the four indices slide along by one per
        // tier, so each is loaded once (held in locals, which the stores to acc cannot touch).
        std::uint8_t x0 = next[0], x1 = next[1], x2 = next[2];
        for (std::int64_t j = 0; j < tiers; ++j) {
            const std::uint8_t x3 = next[j + 3];
            double a = acc[j];
            a += r0[x0];
            a += r1[x1];
            a += r2[x2];
            a += r3[x3];
            acc[j] = a;
            x0 = x1;
            x1 = x2;
            x2 = x3;
        }
    }
    for (; p < full; ++p) {
        const double* row = pair + s[p] * vocabulary_size;
        const std::uint8_t* next = s + p + 1;
        for (std::int64_t j = 0; j < tiers; ++j) acc[j] += row[next[j]];
    }
    for (p = std::max<std::int64_t>(full, 0); p < n - 1; ++p) {
        const double* row = pair + s[p] * vocabulary_size;
        const std::int64_t reach = std::min(tiers, n - 1 - p);
        for (std::int64_t j = 0; j < reach; ++j) acc[j] += row[s[p + 1 + j]];
    }
    divide_sums(acc, n, theta);
}
}  // namespace

void tier_means(std::span<const std::uint8_t> idx, const double* pair, std::span<double> theta) {
    tier_means_from(idx, pair, theta, true);
}

void tier_means_scalar(std::span<const std::uint8_t> idx, const double* pair,
                       std::span<double> theta) {
    tier_means_from(idx, pair, theta, false);
}

namespace {
// k / 1000.0 for k = 0..1000, each computed by that division once: every value of a block is
// such a value, and looking it up gives its bits without dividing again.
const std::array<double, 1001>& thousandth_values() {
    static const std::array<double, 1001> values = [] {
        std::array<double, 1001> v{};
        for (int k = 0; k <= 1000; ++k) v[k] = static_cast<double>(k) / 1000.0;
        return v;
    }();
    return values;
}
}  // namespace

void trinucleotide_frequencies(const trinucleotide_counts& counts, std::int64_t positions,
                               std::span<double, vocabulary_size> frequency) {
    const double n = static_cast<double>(positions);
    for (int k = 0; k < vocabulary_size; ++k) frequency[k] = static_cast<double>(counts[k]) / n;
}

double* assemble_pseknc_block(std::span<const double, vocabulary_size> frequency,
                              std::span<const double> theta, int lambda, double* out,
                              std::uint16_t* thousandths) {
    // Composition values share 1 + w (theta_1 + ... + theta_{lambda-1}); correlation values
    // 1 + w (theta_1 + ... + theta_lambda). Both sums run from 0.0 in ascending tier order.
    double composition_sum = 0.0;
    for (int j = 1; j <= lambda - 1; ++j) composition_sum += theta[j - 1];
    double correlation_sum = 0.0;
    for (int j = 1; j <= lambda; ++j) correlation_sum += theta[j - 1];
    const double composition_den = composition_sum * weight + 1.0;
    const double correlation_den = correlation_sum * weight + 1.0;
    // The quotients first, in loops without branches that the compiler can run several to a
    // register (the same divisions, value by value), then each truncated in place.
    for (int k = 0; k < vocabulary_size; ++k) out[k] = frequency[k] / composition_den;
    double* correlation = out + vocabulary_size;
    for (int j = 1; j <= lambda; ++j) correlation[j - 1] = theta[j - 1] * weight / correlation_den;
    const auto& value = thousandth_values();
    // T(x) = whole_thousandths(x) / 1000.0, looked up for the counts 0..1000.
    const int count = vocabulary_size + lambda;
    for (int i = 0; i < count; ++i) {
        const std::int32_t k = whole_thousandths(out[i]);
        const bool listed = k >= 0 && k <= 1000;
        out[i] = listed ? value[k] : static_cast<double>(k) / 1000.0;
        if (thousandths) thousandths[i] = listed ? static_cast<std::uint16_t>(k) : no_thousandths;
    }
    return out + count;
}

double* assemble_pseknc_block(const trinucleotide_counts& counts, std::int64_t positions,
                              std::span<const double> theta, int lambda, double* out) {
    std::array<double, vocabulary_size> frequency;
    trinucleotide_frequencies(counts, positions, frequency);
    return assemble_pseknc_block(frequency, theta, lambda, out, nullptr);
}

void assemble_pseknc_block(const trinucleotide_counts& counts, std::int64_t positions,
                           std::span<const double> theta, int lambda, std::vector<double>& out) {
    const std::size_t start = out.size();
    out.resize(start + vocabulary_size + static_cast<std::size_t>(lambda));
    assemble_pseknc_block(counts, positions, theta, lambda, out.data() + start);
}

std::vector<double> pseknc(std::string_view sequence, int lambda) {
    if (lambda < 0) throw std::invalid_argument("pseknc: lambda must not be negative");
    if (sequence.size() < static_cast<std::size_t>(lambda) + 3) {
        throw std::invalid_argument("pseknc: a sequence of " + std::to_string(sequence.size()) +
                                    " letters is too short for lambda " + std::to_string(lambda) +
                                    " (needs at least " + std::to_string(lambda + 3) + ")");
    }
    const std::int64_t n = static_cast<std::int64_t>(sequence.size() - 2);
    std::vector<std::uint8_t> idx(static_cast<std::size_t>(n));
    trinucleotide_counts counts{};
    index_trinucleotides(sequence, idx.data(), counts);
    std::vector<double> theta(static_cast<std::size_t>(lambda));
    correlation_factors(idx, theta);
    std::vector<double> block;
    block.reserve(vocabulary_size + static_cast<std::size_t>(lambda));
    assemble_pseknc_block(counts, n, theta, lambda, block);
    return block;
}

}  // namespace tandrel
