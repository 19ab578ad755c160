#pragma once
/// The feature table shown in the window and written by `tandrel features`: a header line
/// ",name1,name2," then lines "f1,v,v," .. "f550,v,v,", every line ending in a comma and
/// `newline`; values in the %.15G form of `append_table_value`. Names are written as they
/// are, unquoted.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

/// The whole table for the sequences `names[i]` with vectors `vectors[i]` (550 values each).
/// Throws std::invalid_argument when the two lists differ in length or a vector is not 550
/// long. Pure, thread-safe.
std::string feature_table(std::span<const std::string> names,
                          std::span<const std::vector<double>> vectors,
                          std::string_view newline = "\n");

/// One line of the row layout: the name (quoted as CSV when it holds a comma, a quote or a
/// line break) and the 550 values, comma-separated, then '\n'. Pure, thread-safe.
std::string feature_row(std::string_view name, std::span<const double> vector);

/// `feature_row` appended to `out`: a buffer kept from record to record allocates only
/// while it grows. Pure, thread-safe for distinct buffers.
void append_feature_row(std::string& out, std::string_view name, std::span<const double> vector);

/// `append_feature_row` with the whole thousandths of the first values known (as
/// `feature_vector_into` leaves them in its workspace): their text is looked up from the
/// counts. Same bytes. Pure, thread-safe for distinct buffers.
void append_feature_row(std::string& out, std::string_view name, std::span<const double> vector,
                        std::span<const std::uint16_t> pseknc_thousandths);

/// A record name as the first field of a row: quoted as CSV only when it holds a comma, a
/// quote or a line break. Pure.
std::string feature_row_name(std::string_view name);

/// Header line of the row layout: "name,f1,...,f550\n".
std::string feature_row_header();

}  // namespace tandrel
