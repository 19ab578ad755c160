/*
 * Holds constant tables with one number per trinucleotide and rescales them to mean zero and
 * population deviation one. The tables are fixed at compile time, either written out as lists or
 * generated from the letters encoded in the index, then gathered into one array whose position
 * sets the table number. Their statistics are computed at run time by the first caller that asks
 * and reused afterwards. All tables share the vocabulary order, so moving a value assigns it to
 * another trinucleotide.
 */
#include "features/property_tables.hpp"

#include <cmath>

namespace tandrel {

table_statistics compute_statistics(const property_table& table) {
    table_statistics st;
    double sum = 0.0;
    for (double v : table) sum += v;
    // 0.015625 is exactly 1/64, a power of two, so multiplying gives the same result as dividing
    // by the 64 entries.
    st.mean = sum * 0.015625;
    double squares = 0.0;
    for (double v : table) squares += (v - st.mean) * (v - st.mean);
    st.deviation = std::sqrt(squares * 0.015625);
    for (int k = 0; k < vocabulary_size; ++k) {
        // Needs a table whose entries are not all equal, or the deviation is zero. For the G/C
        // count table the mean is 1.5 and the deviation about 0.866, so GGG (3) becomes about
        // 1.732.
        st.standardised[k] = (table[k] - st.mean) / st.deviation;
    }
    return st;
}

namespace {

// Tables whose value follows the middle letter (G/C versus A/T) of the trinucleotide.
constexpr property_table by_middle_letter(double gc, double at) {
    property_table t{};
    for (int k = 0; k < vocabulary_size; ++k) {
        // Index 9 is GCA: 9 / 4 = 2, and 2 % 4 = 2 is C, so it takes the gc value.
        const int middle = (k / 4) % 4;  // rank: G 0, A 1, C 2, T 3
        t[k] = (middle == 0 || middle == 2) ? gc : at;
    }
    return t;
}

constexpr property_table gc_count_table() {
    property_table t{};
    for (int k = 0; k < vocabulary_size; ++k) {
        int gc = 0;
        // The three base-4 digits of k are the letter ranks. Index 18 splits into 1, 0, 2, which
        // is AGC, and counts 2.
        for (int r : {k / 16, (k / 4) % 4, k % 4}) gc += (r == 0 || r == 2) ? 1 : 0;
        t[k] = gc;
    }
    return t;
}

// Half the entries take each value, so the mean is about 621.9 and the deviation about 0.5, and
// the standardised entries are close to +1 and -1.
constexpr property_table mv_d = by_middle_letter(622.4, 621.4);

// Row breaks carry no meaning here; find an entry by its index. CAG is 2 * 16 + 1 * 4 + 0 = 36,
// which holds 4.2.
constexpr property_table nucl = {6.0, 3.8, 10.0, 5.4, 5.4, 3.0, 5.4, 5.3, 7.5, 6.0, 10.0, 7.5, 6.5,
                                 3.7, 5.4, 3.7,  5.4, 3.3, 7.5, 5.8, 5.2, 0.0, 3.7, 0.7,  5.4, 5.2,
                                 5.4, 5.8, 6.7,  2.8, 5.3, 0.7, 4.7, 8.3, 7.5, 5.4, 4.2,  3.3, 6.5,
                                 6.7, 4.7, 5.4,  6.0, 5.4, 4.2, 2.2, 5.4, 5.2, 5.4, 5.4,  6.0, 5.2,
                                 2.2, 2.0, 3.7,  2.8, 8.3, 5.4, 3.8, 3.3, 3.3, 2.0, 3.0,  0.0};

// A list with fewer than 64 values would still compile, with the remaining entries set to 0.0, so
// count the entries after an edit.
constexpr property_table t1 = {5.7, 6.2, 8.2, 5.2, 6.6, 5.1,  5.6, 3.6, 4.3, 7.5, 8.2,  6.3, 6.8,
                               6.4, 5.6, 1.6, 4.7, 6.5, 6.3,  2.0, 4.2, 0.1, 1.6, 0.0,  5.2, 5.8,
                               5.2, 2.0, 8.7, 9.7, 3.6, 0.0,  3.0, 5.8, 4.3, 5.2, 9.6,  6.2, 6.8,
                               8.7, 3.0, 0.7, 5.7, 4.7, 9.6,  7.8, 6.6, 4.2, 0.7, 10.0, 7.5, 5.8,
                               7.8, 7.3, 6.4, 9.7, 5.8, 10.0, 6.2, 6.5, 6.2, 7.3, 5.1,  0.1};

// Each row holds the 16 entries of one first letter, in the order G, A, C, T.
constexpr property_table t2 = {
    5.85, 5.0,  9.1,  5.3, 6.0, 4.05, 5.5,  4.45, 5.9,  6.75, 9.1,  6.9,  6.65, 5.05, 5.5,  2.65,
    5.05, 4.9,  6.9,  3.9, 4.7, 0.05, 2.65, 0.35, 5.3,  5.5,  5.3,  3.9,  7.7,  6.25, 4.45, 0.35,
    3.85, 7.05, 5.9,  5.3, 6.9, 4.75, 6.65, 7.7,  3.85, 3.05, 5.85, 5.05, 6.9,  5.0,  6.0,  4.7,
    3.05, 7.7,  6.75, 5.5, 5.0, 4.65, 5.05, 6.25, 7.05, 7.7,  5.0,  4.9,  4.75, 4.65, 4.05, 0.05};

constexpr property_table t4 = {
    13.0,  -5.0,  45.0, 8.0,   8.0,  -12.0, 8.0,   7.0,  25.0,  13.0,  45.0,  25.0, 17.0,
    -6.0,  8.0,   -6.0, 8.0,   -9.0, 25.0,  11.0,  6.0,  -36.0, -6.0,  -30.0, 8.0,  6.0,
    8.0,   11.0,  18.0, -13.0, 7.0,  -30.0, 2.0,   31.0, 25.0,  8.0,   -2.0,  -9.0, 17.0,
    18.0,  2.0,   8.0,  13.0,  8.0,  -2.0,  -18.0, 8.0,  6.0,   8.0,   8.0,   13.0, 6.0,
    -18.0, -20.0, -6.0, -13.0, 31.0, 8.0,   -5.0,  -9.0, -9.0,  -20.0, -12.0, -36.0};

// Many entries lie near those of t2 (5.827 against 5.85 for GGG), but the tables differ and are
// not interchangeable.
constexpr property_table t5 = {
    5.827,   4.9907,  9.0823, 5.31605, 5.9806,  4.0633,  5.51645, 4.44325, 5.89135, 6.75525, 9.0823,
    6.8829,  6.62555, 5.0673, 5.51645, 2.64115, 5.0523,  4.8884,  6.8829,  3.9232,  4.69915, 0.0633,
    2.64115, 0.35,    5.3055, 5.4903,  5.31605, 3.9232,  7.7171,  6.2734,  4.44325, 0.35,    3.869,
    7.07195, 5.89135, 5.3055, 6.8996,  4.7618,  6.62555, 7.7171,  3.869,   3.05865, 5.827,   5.0523,
    6.8996,  5.00295, 5.9806, 4.69915, 3.05865, 7.7,     6.75525, 5.4903,  5.00295, 4.6709,  5.0673,
    6.2734,  7.07195, 7.7,    4.9907,  4.8884,  4.7618,  4.6709,  4.0633,  0.0633};

constexpr property_table t7 = {
    3.311, 3.819, 1.387, 3.619, 3.221, 4.385, 3.498, 4.153, 3.275, 2.754, 1.387, 2.683, 2.832,
    3.77,  3.498, 5.26,  3.782, 3.879, 2.683, 4.471, 3.995, 6.882, 5.26,  6.698, 3.625, 3.516,
    3.619, 4.471, 2.185, 3.047, 4.153, 6.698, 4.502, 2.57,  3.275, 3.625, 2.671, 3.958, 2.832,
    2.185, 4.502, 5.0,   3.311, 3.782, 2.671, 3.813, 3.221, 3.995, 5.0,   10.0,  2.754, 3.516,
    3.813, 4.013, 3.77,  3.047, 2.57,  2.197, 3.819, 3.879, 3.958, 4.013, 4.385, 0.1};

constexpr property_table t8 = {
    3.868, 3.581, 2.448, 4.156, 3.353, 4.214, 3.925, 5.087, 4.678, 2.842, 2.448, 3.524, 3.239,
    3.467, 3.925, 6.272, 4.445, 3.41,  3.524, 6.033, 4.736, 7.176, 6.272, 7.237, 4.156, 3.81,
    4.156, 6.033, 2.169, 1.613, 5.087, 7.237, 5.44,  3.81,  4.678, 4.156, 1.668, 3.581, 3.239,
    2.169, 5.44,  6.813, 3.868, 4.445, 1.668, 2.673, 3.353, 4.736, 6.813, 1.447, 2.842, 3.81,
    2.673, 2.955, 3.467, 1.613, 3.81,  1.447, 3.581, 3.41,  3.581, 2.955, 4.214, 7.176};

constexpr property_table t12 = {
    3.536, 4.799, 1.309, 3.878, 3.878, 5.264, 3.878, 3.935, 2.691, 3.536, 1.309, 2.691, 3.253,
    4.857, 3.878, 4.857, 3.878, 5.089, 2.691, 3.65,  3.992, 7.045, 4.857, 6.624, 3.878, 3.992,
    3.878, 3.65,  3.14,  5.381, 3.935, 6.624, 4.279, 2.245, 2.691, 3.878, 4.567, 5.089, 3.253,
    3.14,  4.279, 3.878, 3.536, 3.878, 4.567, 5.734, 3.878, 3.992, 3.878, 3.878, 3.536, 3.992,
    5.734, 5.852, 4.857, 5.381, 2.245, 3.878, 4.799, 5.089, 5.089, 5.852, 5.264, 7.045};

// Position k - 1 is table k, and callers select by position, so the order must not change. t5
// fills both places 5 and 6, and places 3 and 10 are generated in the list itself.
constexpr std::array<property_table, multi_property_table_count> all_tables = {
    t1,   t2, gc_count_table(), t4, t5, t5, t7, t8, mv_d, by_middle_letter(103.3887, 103.22259),
    nucl, t12};

}  // namespace

const property_table& mv_d_table() {
    return mv_d;
}
const property_table& nucl_table() {
    return nucl;
}

const std::array<property_table, multi_property_table_count>& multi_property_tables() {
    return all_tables;
}

const std::array<table_statistics, multi_property_table_count>& multi_property_statistics() {
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait, and the returned reference then refers to finished data.
    static const auto stats = [] {
        std::array<table_statistics, multi_property_table_count> out{};
        for (int k = 0; k < multi_property_table_count; ++k)
            out[k] = compute_statistics(all_tables[k]);
        return out;
    }();
    return stats;
}

}  // namespace tandrel
