#pragma once
/// Text forms of feature values. Locale-independent: the decimal point is always '.'.

#include <cstdint>
#include <span>
#include <string>

namespace tandrel {

/// Appends x as printf "%.15G" writes it in the C locale (15 significant digits, trailing
/// zeros dropped, exponent form 1E-05 / 1.5E+15 outside 1e-5 <= |x| < 1e15), except that
/// negative zero is "0", NaN "NaN" and the infinities "Infinity" and "-Infinity". This is
/// the form of every value in the feature table. Pure, thread-safe.
void append_table_value(std::string& out, double x);

/// `append_table_value` for each of `values`, with `separator` before each value
/// (`separator_first`) or after each. Pure, thread-safe.
void append_table_values(std::string& out, std::span<const double> values, char separator,
                         bool separator_first);

/// An entry of a thousandths list that gives no count: the value is formatted.
inline constexpr std::uint16_t no_thousandths = 0xFFFF;

/// `append_table_values` for values whose whole thousandths are known: where
/// thousandths[i] <= 1000, values[i] is thousandths[i] / 1000.0 (the caller's promise) and its
/// text is looked up from the count; any other entry (`no_thousandths`), and values past the
/// end of `thousandths`, are formatted from the value. Same bytes. Pure, thread-safe.
void append_table_values(std::string& out, std::span<const double> values,
                         std::span<const std::uint16_t> thousandths, char separator,
                         bool separator_first);

/// `append_table_value` without the table of whole thousandths: every value goes through the
/// general formatter. Same bytes; kept for tests and benchmarks. Pure, thread-safe.
void append_general_table_value(std::string& out, double x);

/// `append_table_value` into a new string.
std::string format_table_value(double x);

/// Appends x as printf "%.6g" writes it in the C locale (the Markov lines of a feature
/// file), with NaN as "nan" whatever its sign bit. Pure, thread-safe.
void append_markov_value(std::string& out, double x);

}  // namespace tandrel
