/*
 * Turns a sequence into 64 trinucleotide shares followed by weighted correlation values, using a
 * chosen subset of the property tables. Arguments are checked first, then the sequence becomes an
 * index list with counts, and a 64 by 64 pair table supplies the value averaged at each distance.
 * One denominator built from all the factors scales both halves, so the factors must be complete
 * before any output value is computed. A failed check throws, so no partial block is returned.
 */
#include "features/multi_pseknc.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "features/pseknc.hpp"
#include "features/thousandths.hpp"

namespace tandrel {

namespace {
using pair_table = std::array<double, vocabulary_size * vocabulary_size>;

[[noreturn]] void reject(const std::string& why) {
    throw pseknc_domain_error(why);
}

// The range test must come first, since converting an out-of-range double to a 32-bit integer is
// undefined. NaN fails the test as well and is rejected.
double checked_truncate(double x, const char* what) {
    if (!thousandths_in_range(x)) {
        reject(std::string("the ") + what + " value " + std::to_string(x) +
               " is outside the range that whole thousandths can hold (|x| < 2147483.648)");
    }
    return truncate_thousandths(x);
}

// Parallel correlation over the selected tables: mean of squared differences of standardised
// values, added table by table in ascending table number.
pair_table parallel_pairs(const std::array<int, multi_property_table_count>& selected, int s) {
    const auto& stats = multi_property_statistics();
    pair_table t{};
    for (int a = 0; a < vocabulary_size; ++a) {
        for (int b = 0; b < vocabulary_size; ++b) {
            double acc = 0.0;
            for (int m = 0; m < s; ++m) {
                const auto& z = stats[selected[m]].standardised;
                const double d = z[a] - z[b];
                acc = d * d + acc;
            }
            // s is at least 1 here: the caller rejects type 1 without tables when lambda is
            // positive, and skips this step when lambda is 0.
            t[a * vocabulary_size + b] = acc / static_cast<double>(s);
        }
    }
    return t;
}

// Series correlation of one table: the product of the two standardised values.
pair_table series_pairs(int table) {
    const auto& z = multi_property_statistics()[table].standardised;
    pair_table t{};
    for (int a = 0; a < vocabulary_size; ++a) {
        for (int b = 0; b < vocabulary_size; ++b) t[a * vocabulary_size + b] = z[b] * z[a];
    }
    return t;
}
}  // namespace

std::vector<double> tztq(std::string_view sequence, int lambda, int type, double w,
                         const table_selection& select) {
    const std::int64_t L = static_cast<std::int64_t>(sequence.size());
    std::array<int, multi_property_table_count> selected{};
    int s = 0;
    for (int k = 0; k < multi_property_table_count; ++k) {
        if (select[k] == 1) selected[s++] = k;
    }
    const bool parallel = type == 1;
    if (L < 3) reject("the sequence needs at least 3 letters, it has " + std::to_string(L));
    if (lambda < 0) reject("lambda must not be negative (" + std::to_string(lambda) + ")");
    if (lambda > 0) {
        if (parallel && s == 0) reject("type 1 with lambda >= 1 needs at least one property table");
        // tier_means needs lambda below its list length: L - 2 entries for type 1, L - 3 for type
        // 2. With L = 10 the limits are 7 and 6.
        const std::int64_t limit = parallel ? L - 3 : L - 4;
        if ((parallel || s > 0) && lambda > limit) {
            reject("lambda " + std::to_string(lambda) + " is too large for a sequence of " +
                   std::to_string(L) + " letters (type " + (parallel ? "1" : "2") +
                   " allows at most " + std::to_string(limit) + ")");
        }
    }

    const std::int64_t n = L - 2;
    std::vector<std::uint8_t> idx(static_cast<std::size_t>(n));
    trinucleotide_counts counts{};
    index_trinucleotides(sequence, idx.data(), counts);

    // Every factor once, in the order the sum S takes them: tier by tier, and in type 2 the
    // selected tables inside each tier.
    const int per_tier = parallel ? 1 : s;
    std::vector<double> factors(static_cast<std::size_t>(per_tier) * lambda);
    if (lambda > 0 && per_tier > 0) {
        if (parallel) {
            const auto pairs = parallel_pairs(selected, s);
            tier_means(idx, pairs.data(), factors);
        } else {
            // Type 2 leaves out the pair that ends on the last position, so its pairs are
            // those of the index list without its last entry.
            const std::span<const std::uint8_t> shortened(idx.data(), idx.size() - 1);
            std::vector<double> means(static_cast<std::size_t>(lambda));
            for (int m = 0; m < s; ++m) {
                const auto pairs = series_pairs(selected[m]);
                tier_means(shortened, pairs.data(), means);
                // With s = 2, tier 2 of the second table (j = 1, m = 1) goes to slot 3.
                for (int j = 0; j < lambda; ++j)
                    factors[static_cast<std::size_t>(j) * s + m] = means[j];
            }
        }
    }

    double sum = 0.0;
    for (double f : factors) sum += f;
    const double d = sum * w + 1.0;
    // Written as a negation so that a NaN denominator is rejected too. A sum of -30 with w = 0.05
    // gives -0.5 and throws.
    if (!(d > 0.0)) {
        reject("the denominator 1 + w * (sum of factors) is " + std::to_string(d) +
               ", not positive (w = " + std::to_string(w) + ")");
    }

    // Type 1 yields only lambda factors, so with s = 2 and lambda = 3 the block has 70 values and
    // the last three stay 0.0.
    std::vector<double> block(vocabulary_size + static_cast<std::size_t>(s) * lambda, 0.0);
    for (int v = 0; v < vocabulary_size; ++v) {
        const double frequency = static_cast<double>(counts[v]) / static_cast<double>(n);
        block[v] = checked_truncate(frequency / d, "composition");
    }
    for (std::size_t r = 0; r < factors.size(); ++r) {
        block[vocabulary_size + r] = checked_truncate((factors[r] * w) / d, "correlation");
    }
    return block;
}

}  // namespace tandrel
