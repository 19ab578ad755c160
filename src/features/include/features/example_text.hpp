#pragma once
/// The built-in example: two S. cerevisiae sequences, SC_1 (473 bases) and SC_2 (789 bases).

#include <string>
#include <string_view>

namespace tandrel {

/// Name and sequence of one example record (static storage).
struct example_record {
    std::string_view name;
    std::string_view sequence;
};

/// The two example records, SC_1 then SC_2.
const example_record* example_records();
inline constexpr int example_record_count = 2;

/// The example as FASTA text: ">SC_1", newline, sequence 1, newline, ">SC_2", newline,
/// sequence 2, with no newline at the end. Pure, thread-safe.
std::string example_text(std::string_view newline = "\n");

}  // namespace tandrel
