/*
 * Computes the sequence features by direct, unoptimised definitions, giving expected values that
 * can be compared bit for bit. A sequence becomes one vocabulary index per trinucleotide position
 * plus 64 counts; the indices select standardised property values, whose pairwise comparisons are
 * averaged into correlation factors. Frequencies and factors are then scaled by a common form of
 * denominator and cut to thousandths. The full vector joins six such blocks with 16
 * letter-transition ratios, and the text functions print the results. The grouping and order of
 * floating-point operations are part of the result, so rearranging a sum can change its last bits.
 */
#include "reference_features.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tandrel::reference {

namespace {

// The property values as the published tables list them, one row per trinucleotide.
struct two_table_row {
    const char* trinucleotide;
    double mv_d;
    double nucl;
};

// Rows are found by name, so their order here does not matter, but each of the 64 trinucleotides
// needs a row.
constexpr two_table_row two_table_rows[] = {
    {"GGG", 622.4, 6.0}, {"GGA", 622.4, 3.8}, {"GGC", 622.4, 10.0}, {"GGT", 622.4, 5.4},
    {"GAG", 621.4, 5.4}, {"GAA", 621.4, 3.0}, {"GAC", 621.4, 5.4},  {"GAT", 621.4, 5.3},
    {"GCG", 622.4, 7.5}, {"GCA", 622.4, 6.0}, {"GCC", 622.4, 10.0}, {"GCT", 622.4, 7.5},
    {"GTG", 621.4, 6.5}, {"GTA", 621.4, 3.7}, {"GTC", 621.4, 5.4},  {"GTT", 621.4, 3.7},
    {"AGG", 622.4, 5.4}, {"AGA", 622.4, 3.3}, {"AGC", 622.4, 7.5},  {"AGT", 622.4, 5.8},
    {"AAG", 621.4, 5.2}, {"AAA", 621.4, 0.0}, {"AAC", 621.4, 3.7},  {"AAT", 621.4, 0.7},
    {"ACG", 622.4, 5.4}, {"ACA", 622.4, 5.2}, {"ACC", 622.4, 5.4},  {"ACT", 622.4, 5.8},
    {"ATG", 621.4, 6.7}, {"ATA", 621.4, 2.8}, {"ATC", 621.4, 5.3},  {"ATT", 621.4, 0.7},
    {"CGG", 622.4, 4.7}, {"CGA", 622.4, 8.3}, {"CGC", 622.4, 7.5},  {"CGT", 622.4, 5.4},
    {"CAG", 621.4, 4.2}, {"CAA", 621.4, 3.3}, {"CAC", 621.4, 6.5},  {"CAT", 621.4, 6.7},
    {"CCG", 622.4, 4.7}, {"CCA", 622.4, 5.4}, {"CCC", 622.4, 6.0},  {"CCT", 622.4, 5.4},
    {"CTG", 621.4, 4.2}, {"CTA", 621.4, 2.2}, {"CTC", 621.4, 5.4},  {"CTT", 621.4, 5.2},
    {"TGG", 622.4, 5.4}, {"TGA", 622.4, 5.4}, {"TGC", 622.4, 6.0},  {"TGT", 622.4, 5.2},
    {"TAG", 621.4, 2.2}, {"TAA", 621.4, 2.0}, {"TAC", 621.4, 3.7},  {"TAT", 621.4, 2.8},
    {"TCG", 622.4, 8.3}, {"TCA", 622.4, 5.4}, {"TCC", 622.4, 3.8},  {"TCT", 622.4, 3.3},
    {"TTG", 621.4, 3.3}, {"TTA", 621.4, 2.0}, {"TTC", 621.4, 3.0},  {"TTT", 621.4, 0.0},
};

// Columns T1, T2, T4, T5 (T6 repeats T5), T7, T8, T12; T3, T9, T10 and T11 follow rules.
struct multi_table_row {
    const char* trinucleotide;
    double values[7];
};

constexpr multi_table_row multi_table_rows[] = {
    {"GGG", {5.7, 5.85, 13.0, 5.827, 3.311, 3.868, 3.536}},
    {"GGA", {6.2, 5.0, -5.0, 4.9907, 3.819, 3.581, 4.799}},
    {"GGC", {8.2, 9.1, 45.0, 9.0823, 1.387, 2.448, 1.309}},
    {"GGT", {5.2, 5.3, 8.0, 5.31605, 3.619, 4.156, 3.878}},
    {"GAG", {6.6, 6.0, 8.0, 5.9806, 3.221, 3.353, 3.878}},
    {"GAA", {5.1, 4.05, -12.0, 4.0633, 4.385, 4.214, 5.264}},
    {"GAC", {5.6, 5.5, 8.0, 5.51645, 3.498, 3.925, 3.878}},
    {"GAT", {3.6, 4.45, 7.0, 4.44325, 4.153, 5.087, 3.935}},
    {"GCG", {4.3, 5.9, 25.0, 5.89135, 3.275, 4.678, 2.691}},
    {"GCA", {7.5, 6.75, 13.0, 6.75525, 2.754, 2.842, 3.536}},
    {"GCC", {8.2, 9.1, 45.0, 9.0823, 1.387, 2.448, 1.309}},
    {"GCT", {6.3, 6.9, 25.0, 6.8829, 2.683, 3.524, 2.691}},
    {"GTG", {6.8, 6.65, 17.0, 6.62555, 2.832, 3.239, 3.253}},
    {"GTA", {6.4, 5.05, -6.0, 5.0673, 3.77, 3.467, 4.857}},
    {"GTC", {5.6, 5.5, 8.0, 5.51645, 3.498, 3.925, 3.878}},
    {"GTT", {1.6, 2.65, -6.0, 2.64115, 5.26, 6.272, 4.857}},
    {"AGG", {4.7, 5.05, 8.0, 5.0523, 3.782, 4.445, 3.878}},
    {"AGA", {6.5, 4.9, -9.0, 4.8884, 3.879, 3.41, 5.089}},
    {"AGC", {6.3, 6.9, 25.0, 6.8829, 2.683, 3.524, 2.691}},
    {"AGT", {2.0, 3.9, 11.0, 3.9232, 4.471, 6.033, 3.65}},
    {"AAG", {4.2, 4.7, 6.0, 4.69915, 3.995, 4.736, 3.992}},
    {"AAA", {0.1, 0.05, -36.0, 0.0633, 6.882, 7.176, 7.045}},
    {"AAC", {1.6, 2.65, -6.0, 2.64115, 5.26, 6.272, 4.857}},
    {"AAT", {0.0, 0.35, -30.0, 0.35, 6.698, 7.237, 6.624}},
    {"ACG", {5.2, 5.3, 8.0, 5.3055, 3.625, 4.156, 3.878}},
    {"ACA", {5.8, 5.5, 6.0, 5.4903, 3.516, 3.81, 3.992}},
    {"ACC", {5.2, 5.3, 8.0, 5.31605, 3.619, 4.156, 3.878}},
    {"ACT", {2.0, 3.9, 11.0, 3.9232, 4.471, 6.033, 3.65}},
    {"ATG", {8.7, 7.7, 18.0, 7.7171, 2.185, 2.169, 3.14}},
    {"ATA", {9.7, 6.25, -13.0, 6.2734, 3.047, 1.613, 5.381}},
    {"ATC", {3.6, 4.45, 7.0, 4.44325, 4.153, 5.087, 3.935}},
    {"ATT", {0.0, 0.35, -30.0, 0.35, 6.698, 7.237, 6.624}},
    {"CGG", {3.0, 3.85, 2.0, 3.869, 4.502, 5.44, 4.279}},
    {"CGA", {5.8, 7.05, 31.0, 7.07195, 2.57, 3.81, 2.245}},
    {"CGC", {4.3, 5.9, 25.0, 5.89135, 3.275, 4.678, 2.691}},
    {"CGT", {5.2, 5.3, 8.0, 5.3055, 3.625, 4.156, 3.878}},
    {"CAG", {9.6, 6.9, -2.0, 6.8996, 2.671, 1.668, 4.567}},
    {"CAA", {6.2, 4.75, -9.0, 4.7618, 3.958, 3.581, 5.089}},
    {"CAC", {6.8, 6.65, 17.0, 6.62555, 2.832, 3.239, 3.253}},
    {"CAT", {8.7, 7.7, 18.0, 7.7171, 2.185, 2.169, 3.14}},
    {"CCG", {3.0, 3.85, 2.0, 3.869, 4.502, 5.44, 4.279}},
    {"CCA", {0.7, 3.05, 8.0, 3.05865, 5.0, 6.813, 3.878}},
    {"CCC", {5.7, 5.85, 13.0, 5.827, 3.311, 3.868, 3.536}},
    {"CCT", {4.7, 5.05, 8.0, 5.0523, 3.782, 4.445, 3.878}},
    {"CTG", {9.6, 6.9, -2.0, 6.8996, 2.671, 1.668, 4.567}},
    {"CTA", {7.8, 5.0, -18.0, 5.00295, 3.813, 2.673, 5.734}},
    {"CTC", {6.6, 6.0, 8.0, 5.9806, 3.221, 3.353, 3.878}},
    {"CTT", {4.2, 4.7, 6.0, 4.69915, 3.995, 4.736, 3.992}},
    {"TGG", {0.7, 3.05, 8.0, 3.05865, 5.0, 6.813, 3.878}},
    {"TGA", {10.0, 7.7, 8.0, 7.7, 10.0, 1.447, 3.878}},
    {"TGC", {7.5, 6.75, 13.0, 6.75525, 2.754, 2.842, 3.536}},
    {"TGT", {5.8, 5.5, 6.0, 5.4903, 3.516, 3.81, 3.992}},
    {"TAG", {7.8, 5.0, -18.0, 5.00295, 3.813, 2.673, 5.734}},
    {"TAA", {7.3, 4.65, -20.0, 4.6709, 4.013, 2.955, 5.852}},
    {"TAC", {6.4, 5.05, -6.0, 5.0673, 3.77, 3.467, 4.857}},
    {"TAT", {9.7, 6.25, -13.0, 6.2734, 3.047, 1.613, 5.381}},
    {"TCG", {5.8, 7.05, 31.0, 7.07195, 2.57, 3.81, 2.245}},
    {"TCA", {10.0, 7.7, 8.0, 7.7, 2.197, 1.447, 3.878}},
    {"TCC", {6.2, 5.0, -5.0, 4.9907, 3.819, 3.581, 4.799}},
    {"TCT", {6.5, 4.9, -9.0, 4.8884, 3.879, 3.41, 5.089}},
    {"TTG", {6.2, 4.75, -9.0, 4.7618, 3.958, 3.581, 5.089}},
    {"TTA", {7.3, 4.65, -20.0, 4.6709, 4.013, 2.955, 5.852}},
    {"TTC", {5.1, 4.05, -12.0, 4.0633, 4.385, 4.214, 5.264}},
    {"TTT", {0.1, 0.05, -36.0, 0.0633, 0.1, 7.176, 7.045}},
};

// A missing row ends the process instead of leaving a gap that would shift the later table entries
// against the vocabulary.
const two_table_row& two_table_row_of(const std::string& trinucleotide) {
    for (const auto& row : two_table_rows) {
        if (trinucleotide == row.trinucleotide) return row;
    }
    std::abort();
}

const multi_table_row& multi_table_row_of(const std::string& trinucleotide) {
    for (const auto& row : multi_table_rows) {
        if (trinucleotide == row.trinucleotide) return row;
    }
    std::abort();
}

bool is_g_or_c(char c) {
    return c == 'G' || c == 'C';
}

// Guards the conversion to int32, which is undefined for values out of range. Truncating first
// accepts 2147483647.9, whose whole part still fits.
bool thousandths_fit(double x) {
    const double scaled = std::trunc(x * 1000.0);
    return scaled >= -2147483648.0 && scaled <= 2147483647.0;  // false for NaN
}

// A signed length lets callers subtract tiers and offsets and get a negative count, so their loops
// simply do not run, where an unsigned size would wrap.
std::int32_t length_of(std::string_view s) {
    return static_cast<std::int32_t>(s.size());
}

// Index list and counts: every position compared with all 64 entries, in order.
void count_positions(std::string_view sequence, const std::vector<std::string>& vocab,
                     std::vector<int>& index, std::vector<double>& counters) {
    // A sequence of L letters has L - 2 overlapping trinucleotides: ACGT gives ACG and CGT.
    const std::int32_t n = length_of(sequence) - 2;
    for (std::int32_t p = 0; p < n; ++p) {
        const std::string tri(sequence.substr(static_cast<std::size_t>(p), 3));
        for (int k = 0; k < 64; ++k) {
            // A trinucleotide with no match adds to no counter and keeps the 0 its caller put in
            // the index list, so it later correlates as GGG.
            if (tri == vocab[static_cast<std::size_t>(k)]) {
                counters[static_cast<std::size_t>(k)] += 1.0;
                index[static_cast<std::size_t>(p)] = k;
            }
        }
    }
}

// ---- the two-table extractor ----

struct two_tables {
    // Raw values in vocabulary order, so an index list entry addresses both vectors directly;
    // standardising is done at each use.
    std::vector<double> mv_d;
    std::vector<double> nucl;
    double mv_mean;
    double mv_std;
    double nucl_mean;
    double nucl_std;
};

// Compares position i, counted from 1, with the one j places later: i = 1, j = 2 reads entries 0
// and 2. The result is the mean of two squared differences of standardised values, so it is not
// negative and is 0 for equal trinucleotides.
double theta2(const two_tables& t, const std::vector<int>& index, int j, int i) {
    const auto a = static_cast<std::size_t>(index[static_cast<std::size_t>(i - 1)]);
    const auto b = static_cast<std::size_t>(index[static_cast<std::size_t>(i - 1 + j)]);
    const double d_a = (t.mv_d[a] - t.mv_mean) / t.mv_std - (t.mv_d[b] - t.mv_mean) / t.mv_std;
    const double d_b =
        (t.nucl[a] - t.nucl_mean) / t.nucl_std - (t.nucl[b] - t.nucl_mean) / t.nucl_std;
    return (d_b * d_b + d_a * d_a) * 0.5;
}

double theta1(const two_tables& t, std::string_view seg, const std::vector<int>& index, int j) {
    // The L - 2 positions form L - 2 - j pairs at distance j. With L = 20 and j = 17 one pair is
    // left; j = 18 would divide zero by zero.
    const std::int32_t n = length_of(seg) - j - 2;
    double sum = 0.0;
    // Adds from 0.0 in ascending position order; fast versions must keep this order to give the
    // same bits.
    for (int i = 1; i <= n; ++i) sum = sum + theta2(t, index, j, i);
    return sum / static_cast<double>(n);
}

two_tables build_two_tables() {
    two_tables t{mv_d_table(), nucl_table(), 0.0, 0.0, 0.0, 0.0};
    const statistics mv = table_statistics(t.mv_d);
    const statistics nucl = table_statistics(t.nucl);
    t.mv_mean = mv.mean;
    t.mv_std = mv.deviation;
    t.nucl_mean = nucl.mean;
    t.nucl_std = nucl.deviation;
    return t;
}

// ---- the multi-property extractor ----

struct twelve_tables {
    // The outer index is zero-based, so entry k holds property table k + 1, matching slot k of the
    // selection array.
    std::vector<std::vector<double>> table;
    std::vector<double> mean;
    std::vector<double> deviation;
};

twelve_tables build_twelve_tables() {
    twelve_tables t;
    for (int k = 1; k <= 12; ++k) {
        t.table.push_back(multi_property_table(k));
        const statistics st = table_statistics(t.table.back());
        t.mean.push_back(st.mean);
        t.deviation.push_back(st.deviation);
    }
    return t;
}

double standardised(const twelve_tables& t, int k, int v) {
    const auto ks = static_cast<std::size_t>(k);
    return (t.table[ks][static_cast<std::size_t>(v)] - t.mean[ks]) / t.deviation[ks];
}

// Only the value 1 selects a table. The factor functions use the same test, so this count agrees
// with the tables they visit.
int selected_count(const std::array<int, 12>& select) {
    int s = 0;
    for (int k = 0; k < 12; ++k) {
        if (select[static_cast<std::size_t>(k)] == 1) s = s + 1;
    }
    return s;
}

// Averages the squared standardised differences over the selected tables. At least one must be
// selected, or the last division is 0 / 0; the limit check ensures this before type 1 asks for a
// factor.
double theta2q(const twelve_tables& t, int j, const std::vector<int>& index, int i,
               const std::array<int, 12>& select) {
    const int a = index[static_cast<std::size_t>(i - 1)];
    const int b = index[static_cast<std::size_t>(i - 1 + j)];
    double acc = 0.0;
    int c = 0;
    for (int k = 0; k < 12; ++k) {
        if (select[static_cast<std::size_t>(k)] != 1) continue;
        const double d = standardised(t, k, a) - standardised(t, k, b);
        acc = d * d + acc;
        c = c + 1;
    }
    return acc / static_cast<double>(c);
}

double pair_product(const twelve_tables& t, int j, const std::vector<int>& index, int i,
                    const std::array<int, 12>& select, int m) {
    // Finds the selected table with zero-based rank m, which must be below the selected count.
    // With slots 2, 8 and 10 selected, m = 1 passes slot 2 and stops at 8.
    int table = -1;
    int seen = 0;
    for (int k = 0; k < 12 && table < 0; ++k) {
        if (select[static_cast<std::size_t>(k)] == 1) {
            if (seen == m) table = k;
            seen = seen + 1;
        }
    }
    const int a = index[static_cast<std::size_t>(i - 1)];
    const int b = index[static_cast<std::size_t>(i - 1 + j)];
    // Unlike a squared difference, this product can be negative, and so can the factors built from
    // it.
    return standardised(t, table, b) * standardised(t, table, a);
}

double theta1q(const twelve_tables& t, int r, std::string_view seg, const std::vector<int>& index,
               const std::array<int, 12>& select, int type) {
    const std::int32_t big_l = length_of(seg);
    double sum = 0.0;
    // For type 1, r is the distance itself, starting at 1, and all selected tables share one
    // factor.
    if (type == 1) {
        const int j = r;
        const std::int32_t n = big_l - j - 2;
        for (int i = 1; i <= n; ++i) sum = theta2q(t, j, index, i, select) + sum;
        return sum / static_cast<double>(n);
    }
    const int s = selected_count(select);
    // Otherwise r counts from 0 through every table at one distance before moving to the next.
    // With 3 selected tables, r = 7 gives distance 3 and table rank 1.
    const int j = r / s + 1;
    const int m = r % s;
    // One pair fewer than type 1 uses at the same distance, in both the sum and the divisor.
    const std::int32_t n = big_l - j - 3;
    for (int i = 1; i <= n; ++i) sum = pair_product(t, j, index, i, select, m) + sum;
    return sum / static_cast<double>(n);
}

double factor_sum(const twelve_tables& t, std::string_view seq, const std::vector<int>& index,
                  int lambda, int type, const std::array<int, 12>& select) {
    double sum = 0.0;
    if (type == 1) {
        for (int j = 1; j <= lambda; ++j) sum = sum + theta1q(t, j, seq, index, select, type);
    } else {
        const int s = selected_count(select);
        // With no table selected this loop is empty, so the division by s inside the factor
        // function is not reached.
        for (int r = 0; r < s * lambda; ++r) sum = sum + theta1q(t, r, seq, index, select, type);
    }
    return sum;
}

bool within_pair_limits(std::string_view seq, int lambda, int type,
                        const std::array<int, 12>& select) {
    const std::int32_t big_l = length_of(seq);
    const int s = selected_count(select);
    if (big_l < 3 || lambda < 0) return false;
    // Each limit leaves one pair at the largest distance: for 20 letters type 1 allows lambda 17,
    // while the other branch allows 16 because it uses one pair fewer.
    if (type == 1) return lambda == 0 || (s >= 1 && lambda <= big_l - 3);
    // Without a selected table, or with lambda 0, type 2 has no factor and no pair count
    // can run out.
    return s == 0 || lambda == 0 || lambda <= big_l - 4;
}

}  // namespace

// The letter order G, A, C, T fixes every index: 16 * first + 4 * second + third, with the letters
// numbered 0 to 3. GGG is 0, AAA is 16 + 4 + 1 = 21 and TTT is 63. Changing it would move all
// composition values and table entries.
std::vector<std::string> vocabulary() {
    const std::string letters = "GACT";
    std::vector<std::string> vocab;
    for (char first : letters) {
        for (char second : letters) {
            for (char third : letters) vocab.push_back(std::string{first, second, third});
        }
    }
    return vocab;
}

// Returns -1 when nothing matches. The scan runs to the end, so a duplicate entry would yield its
// last position.
int vocabulary_index(const std::vector<std::string>& vocab, std::string_view trinucleotide) {
    int found = -1;
    for (std::size_t k = 0; k < vocab.size(); ++k) {
        if (vocab[k] == trinucleotide) found = static_cast<int>(k);
    }
    return found;
}

std::vector<double> mv_d_table() {
    std::vector<double> t;
    for (const auto& tri : vocabulary()) t.push_back(two_table_row_of(tri).mv_d);
    return t;
}

std::vector<double> nucl_table() {
    std::vector<double> t;
    for (const auto& tri : vocabulary()) t.push_back(two_table_row_of(tri).nucl);
    return t;
}

// Takes table numbers 1 to 12 and aborts on others. Tables 9 and 11 are the two-table columns; the
// rest come from the multi-property rows or from the letters.
std::vector<double> multi_property_table(int k) {
    if (k == 9) return mv_d_table();
    if (k == 11) return nucl_table();
    std::vector<double> t;
    for (const auto& tri : vocabulary()) {
        const double* columns = multi_table_row_of(tri).values;
        switch (k) {
            case 1:
                t.push_back(columns[0]);
                break;
            case 2:
                t.push_back(columns[1]);
                break;
            case 3:
                // Counts the G and C letters, 0 to 3: GAC gives 1 + 0 + 1 = 2.
                t.push_back(
                    static_cast<double>(is_g_or_c(tri[0]) + is_g_or_c(tri[1]) + is_g_or_c(tri[2])));
                break;
            case 4:
                t.push_back(columns[2]);
                break;
            case 5:
            case 6:
                t.push_back(columns[3]);
                break;
            case 7:
                t.push_back(columns[4]);
                break;
            case 8:
                t.push_back(columns[5]);
                break;
            case 10:
                // The middle letter alone decides this value.
                t.push_back(is_g_or_c(tri[1]) ? 103.3887 : 103.22259);
                break;
            case 12:
                t.push_back(columns[6]);
                break;
            default:
                std::abort();
        }
    }
    return t;
}

statistics table_statistics(const std::vector<double>& table) {
    double sum = 0.0;
    for (int k = 0; k < 64; ++k) sum = sum + table[static_cast<std::size_t>(k)];
    // 0.015625 is exactly 1/64, so multiplying rounds just as dividing by 64 would.
    const double mean = sum * 0.015625;
    double squares = 0.0;
    for (int k = 0; k < 64; ++k) {
        const double d = table[static_cast<std::size_t>(k)] - mean;
        squares = squares + d * d;
    }
    // The squares are also divided by 64, not 63: this is the population deviation, and every
    // standardised value depends on it.
    return {mean, std::sqrt(squares * 0.015625)};
}

// Cuts toward zero and does not round: 0.9999 becomes 999 and then 0.999. The product must fit
// int32. Passing through an integer also turns a tiny negative value into plain 0.
double truncate_thousandths(double x) {
    const auto whole = static_cast<std::int32_t>(x * 1000.0);
    return static_cast<double>(whole) / 1000.0;
}

// Needs at least three letters and lambda from 0 to length - 3, so that every distance has a pair.
std::vector<double> pseknc(std::string_view sequence, int lambda, theta_mode mode) {
    const std::vector<std::string> vocab = vocabulary();
    const two_tables t = build_two_tables();

    const std::int32_t n = length_of(sequence) - 2;
    std::vector<int> index(static_cast<std::size_t>(n), 0);
    std::vector<double> result(static_cast<std::size_t>(64 + lambda), 0.0);
    // The counts go straight into the first 64 result slots and are turned into scaled frequencies
    // in place below.
    count_positions(sequence, vocab, index, result);

    std::vector<double> memo;
    if (mode == theta_mode::memoised) {
        for (int j = 1; j <= lambda; ++j) memo.push_back(theta1(t, sequence, index, j));
    }
    // Both modes give the same values; literal mode recomputes a factor at every use. At lambda 50
    // that is 64 * 49 + 50 * 51 = 5686 evaluations against 50 memoised ones.
    const auto theta = [&](int j) {
        return mode == theta_mode::literal ? theta1(t, sequence, index, j)
                                           : memo[static_cast<std::size_t>(j - 1)];
    };

    for (int k = 0; k < 64; ++k) {
        auto& value = result[static_cast<std::size_t>(k)];
        value = value / static_cast<double>(n);
        double s_c = 0.0;
        // Stops one factor short of lambda, so composition and correlation values have different
        // denominators: at lambda 10 this sums nine factors. For lambda 0 or 1 the sum is empty
        // and the divisor is 1.
        for (int j = 1; j <= lambda - 1; ++j) s_c = s_c + theta(j);
        value = truncate_thousandths(value / (s_c * 0.05 + 1.0));
    }
    for (int j = 1; j <= lambda; ++j) {
        const double numerator = theta(j) * 0.05;
        double s_r = 0.0;
        // The correlation denominator takes all lambda factors, including the one left out above.
        for (int i = 1; i <= lambda; ++i) s_r = s_r + theta(i);
        result[static_cast<std::size_t>(63 + j)] =
            truncate_thousandths(numerator / (s_r * 0.05 + 1.0));
    }
    return result;
}

// Returns the factors before weighting and truncation. The counters exist here just to satisfy the
// shared counting step and are discarded.
std::vector<double> correlation_factors(std::string_view sequence, int lambda) {
    const two_tables t = build_two_tables();
    std::vector<int> index(static_cast<std::size_t>(length_of(sequence) - 2), 0);
    std::vector<double> counters(64, 0.0);
    count_positions(sequence, vocabulary(), index, counters);
    std::vector<double> theta;
    for (int j = 1; j <= lambda; ++j) theta.push_back(theta1(t, sequence, index, j));
    return theta;
}

std::array<double, 20> kmm(std::string_view line) {
    // This order, A, G, C, T, differs from the vocabulary's and fixes the order of the 16 ratios.
    const char letters[4] = {'A', 'G', 'C', 'T'};
    std::int32_t single[4] = {0, 0, 0, 0};
    std::int32_t pairs[16] = {};
    for (std::size_t i = 0; i < line.size(); ++i) {
        for (int x = 0; x < 4; ++x) {
            if (line[i] == letters[x]) single[x] = single[x] + 1;
        }
    }
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 4; ++y) {
                if (line[i] == letters[x] && line[i + 1] == letters[y]) {
                    pairs[4 * x + y] = pairs[4 * x + y] + 1;
                }
            }
        }
    }
    std::array<double, 20> result{};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            // Fills slots 1 to 16; slots 0 and 17 to 19 stay 0. The divisor counts every
            // occurrence of the first letter, even at the end of the line: in GG the ratio for G
            // to G is 1 / 2. A letter that does not occur gives 0 / 0, a NaN that is kept.
            result[static_cast<std::size_t>(1 + 4 * x + y)] =
                static_cast<double>(pairs[4 * x + y]) / static_cast<double>(single[x]);
        }
    }
    return result;
}

std::vector<double> feature_vector(std::string_view sequence, theta_mode mode) {
    std::vector<double> v;
    // Lambda runs 0, 10, ..., 50, so the blocks hold 64 + 74 + 84 + 94 + 104 + 114 = 534 values.
    // The last one needs at least 53 letters.
    for (int k = 0; k <= 5; ++k) {
        const std::vector<double> block = pseknc(sequence, 10 * k, mode);
        v.insert(v.end(), block.begin(), block.end());
    }
    const std::array<double, 20> markov = kmm(sequence);
    // Appends just the filled slots, bringing the total to 550.
    for (int slot = 1; slot <= 16; ++slot) v.push_back(markov[static_cast<std::size_t>(slot)]);
    return v;
}

std::string feature_file_text(const std::vector<double>& vector) {
    std::string out = ",0\r\n";
    char line[64];
    for (int p = 0; p < 534; ++p) {
        // Block values are written as whole thousandths, 0.125 as 125. The Markov values are left
        // to the next loop, since they may be NaN and cannot go through an integer.
        const auto scaled = static_cast<std::int32_t>(vector[static_cast<std::size_t>(p)] * 1000.0);
        std::snprintf(line, sizeof line, "%d,%d\r\n", p, scaled);
        out += line;
    }
    for (int p = 534; p < 550; ++p) {
        std::snprintf(line, sizeof line, "%d,%s\r\n", p,
                      markov_value_text(vector[static_cast<std::size_t>(p)]).c_str());
        out += line;
    }
    return out;
}

// Gives no result when the arguments leave a factor without pairs, when the denominator is not
// positive, or when a scaled value does not fit int32.
std::optional<std::vector<double>> tztq(std::string_view sequence, int lambda, int type, double w,
                                        const std::array<int, 12>& select) {
    if (!within_pair_limits(sequence, lambda, type, select)) return std::nullopt;
    const int s = selected_count(select);
    const twelve_tables t = build_twelve_tables();
    const std::vector<std::string> vocab = vocabulary();

    const std::int32_t n = length_of(sequence) - 2;
    std::vector<int> index(static_cast<std::size_t>(n), 0);
    // Sized for one factor per selected table and distance. Type 1 fills just lambda of these
    // slots: with 3 tables and lambda 10 there are 94 slots, and 74 to 93 stay 0.
    std::vector<double> block(static_cast<std::size_t>(64 + s * lambda), 0.0);
    count_positions(sequence, vocab, index, block);

    // One denominator with every factor serves the whole block, unlike the two-table extractor,
    // which leaves the last factor out for composition.
    const double d = factor_sum(t, sequence, index, lambda, type, select) * w + 1.0;
    // Written as a negation so that a NaN is refused too. Negative products or a negative weight
    // can bring the sum to zero or below.
    if (!(d > 0.0)) return std::nullopt;

    const auto store = [&](std::size_t slot, double x) {
        if (!thousandths_fit(x)) return false;
        block[slot] = truncate_thousandths(x);
        return true;
    };
    for (std::size_t v = 0; v < 64; ++v) {
        // Divides by the position count first and the denominator second; merging them into one
        // divisor could round differently.
        if (!store(v, (block[v] / static_cast<double>(n)) / d)) return std::nullopt;
    }
    if (type == 1) {
        for (int j = 1; j <= lambda; ++j) {
            const double theta = theta1q(t, j, sequence, index, select, type);
            if (!store(static_cast<std::size_t>(63 + j), (theta * w) / d)) return std::nullopt;
        }
    } else {
        for (int r = 0; r < s * lambda; ++r) {
            const double phi = theta1q(t, r, sequence, index, select, type);
            // Here r starts at 0, so the first factor lands in slot 64, the same place distance 1
            // takes in type 1.
            if (!store(static_cast<std::size_t>(64 + r), (phi * w) / d)) return std::nullopt;
        }
    }
    return block;
}

// Exposes the factor sum before the weight and the added 1. Arguments outside the limits abort
// here, where the block function returns no value.
double tztq_factor_sum(std::string_view sequence, int lambda, int type,
                       const std::array<int, 12>& select) {
    if (!within_pair_limits(sequence, lambda, type, select)) std::abort();
    const twelve_tables t = build_twelve_tables();
    const std::int32_t n = length_of(sequence) - 2;
    std::vector<int> index(static_cast<std::size_t>(n), 0);
    std::vector<double> counters(64, 0.0);
    count_positions(sequence, vocabulary(), index, counters);
    return factor_sum(t, sequence, index, lambda, type, select);
}

std::string table_value_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    // Catches negative zero as well, which the format below would print as -0.
    if (x == 0.0) return "0";
    char text[64];
    std::snprintf(text, sizeof text, "%.15G", x);
    return text;
}

std::string markov_value_text(double x) {
    // Handled before formatting because printf may add a sign to a NaN. Other values keep six
    // significant digits: 1 / 3 prints as 0.333333.
    if (std::isnan(x)) return "nan";
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", x);
    return text;
}

// Writes one column per vector and one row per feature, so each vector needs 550 entries and names
// must follow the order of vectors. Every row, the header included, ends with a comma: names a and
// b give ",a,b,".
std::string feature_table_text(const std::vector<std::string>& names,
                               const std::vector<std::vector<double>>& vectors,
                               const std::string& newline) {
    std::string out = ",";
    for (const auto& name : names) {
        out += name;
        out += ',';
    }
    out += newline;
    for (int j = 1; j <= 550; ++j) {
        out += 'f';
        out += std::to_string(j);
        out += ',';
        for (const auto& v : vectors) {
            out += table_value_text(v[static_cast<std::size_t>(j - 1)]);
            out += ',';
        }
        out += newline;
    }
    return out;
}

}  // namespace tandrel::reference
