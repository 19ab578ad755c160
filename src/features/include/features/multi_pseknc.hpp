#pragma once
/// Generalised PseKNC over trinucleotides with any subset of twelve property tables.
///   type 1: one factor per tier, mean squared difference of standardised values over the
///           selected tables together (parallel correlation);
///   type 2 (any type other than 1): one factor per tier and selected table, mean product of
///           that table's standardised values (series correlation).

#include <array>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "features/property_tables.hpp"

namespace tandrel {

/// Arguments outside the range where the block is defined; what() states the limit.
class pseknc_domain_error : public std::domain_error {
  public:
    using std::domain_error::domain_error;
};

using table_selection = std::array<int, multi_property_table_count>;

/// `tztq`: 64 composition values then the correlation values, 64 + s lambda doubles in all
/// (s = number of selection entries equal to 1), each truncated to thousandths. Type 1 uses
/// entries 64..63+lambda and leaves the rest 0.0; type 2 stores tier j, selected table m at
/// 64 + (j-1) s + (m-1). Throws pseknc_domain_error when L < 3, lambda < 0, lambda > L - 3
/// (type 1) or L - 4 (type 2), type 1 with lambda >= 1 and no table, the denominator
/// 1 + w S not positive, or a value whose thousandths leave the 32-bit range. Pure,
/// thread-safe; the caller owns the result.
std::vector<double> tztq(std::string_view sequence, int lambda, int type, double w,
                         const table_selection& select);

}  // namespace tandrel
