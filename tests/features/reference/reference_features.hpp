#pragma once
/// A literal, deliberately slow second implementation of the feature arithmetic, kept only to
/// check the library against. It follows the published definitions step by step: the
/// vocabulary is built and searched by string comparison, the property tables and their
/// statistics are rebuilt on every call, and correlation factors are re-evaluated wherever a
/// formula names them. Nothing here shares code or data with src/features.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::reference {

/// How `pseknc` obtains theta_j: `literal` evaluates it afresh at every use (O(lambda^2 L)
/// per call); `memoised` evaluates theta_1..theta_lambda once per call and reuses them.
enum class theta_mode { literal, memoised };

/// The 64 trinucleotides, letters G, A, C, T, first letter slowest; built on every call.
std::vector<std::string> vocabulary();

/// Index of `trinucleotide` in `vocab` by comparing it with every entry; -1 for no match.
int vocabulary_index(const std::vector<std::string>& vocab, std::string_view trinucleotide);

/// `MV_D` and `Nucl` in vocabulary order (64 values), rebuilt on every call.
std::vector<double> mv_d_table();
std::vector<double> nucl_table();

/// Table Tk (k = 1..12) of the multi-property extractor in vocabulary order.
std::vector<double> multi_property_table(int k);

/// Mean (running sum in vocabulary order times 0.015625) and population deviation.
struct statistics {
    double mean;
    double deviation;
};
statistics table_statistics(const std::vector<double>& table);

/// T(x): x * 1000.0 truncated to a 32-bit int, back to double, divided by 1000.0.
/// The caller guarantees the product fits.
double truncate_thousandths(double x);

/// The PseKNC block (64 + lambda values). Requires 0 <= lambda and L >= lambda + 3.
std::vector<double> pseknc(std::string_view sequence, int lambda, theta_mode mode);

/// theta_1..theta_lambda of the two-table extractor, before any truncation. Requires
/// L >= lambda + 3.
std::vector<double> correlation_factors(std::string_view sequence, int lambda);

/// The 20 Markov slots; 1..16 hold AA, AG, AC, AT, GA, ..., TT.
std::array<double, 20> kmm(std::string_view sequence);

/// The 550 values: six PseKNC blocks (lambda 0, 10, ..., 50), then Markov slots 1..16.
std::vector<double> feature_vector(std::string_view sequence, theta_mode mode);

/// Bytes of the feature file of a 550-value vector, printed with snprintf.
std::string feature_file_text(const std::vector<double>& vector);

/// The multi-property block, or nothing when the arguments leave the range where it is
/// defined (L < 3, lambda < 0, lambda beyond the pair limit, type 1 with lambda >= 1 and no
/// table, D <= 0, or a value whose thousandths do not fit a 32-bit int). Every factor is
/// evaluated twice, once for the sum and once for its own value.
std::optional<std::vector<double>> tztq(std::string_view sequence, int lambda, int t, double w,
                                        const std::array<int, 12>& select);

/// The sum S of all factors of a `tztq` call (the D of the call is S w + 1). Requires the
/// pair limits to hold.
double tztq_factor_sum(std::string_view sequence, int lambda, int t,
                       const std::array<int, 12>& select);

/// snprintf "%.15G", with NaN "NaN", the infinities "Infinity" / "-Infinity", -0 as "0".
std::string table_value_text(double x);

/// snprintf "%.6g", with every NaN written "nan" (glibc prints "-nan" when the sign is set).
std::string markov_value_text(double x);

/// The feature table: ",n1,n2," then "f1,v,v," .. "f550,v,v,", each line ended by `newline`.
std::string feature_table_text(const std::vector<std::string>& names,
                               const std::vector<std::vector<double>>& vectors,
                               const std::string& newline);

}  // namespace tandrel::reference
