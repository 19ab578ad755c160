#pragma once
/// The one CSV quoting rule of every CSV that `tandrel` writes (the window's fixed feature
/// table excepted): a field holding a comma, a double quote, CR or LF is put in double
/// quotes with its quotes doubled (RFC 4180); any other field is written as it is.

#include <string>
#include <string_view>

#include "features/feature_table.hpp"

namespace tandrel::cli {

/// `field` as one CSV field. Pure.
inline std::string csv_field(std::string_view field) {
    return feature_row_name(field);  // the row layout's rule is the rule
}

}  // namespace tandrel::cli
