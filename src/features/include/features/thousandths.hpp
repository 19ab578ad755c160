#pragma once
/// Truncation of a feature value to whole thousandths.

#include <cstdint>
#include <stdexcept>

namespace tandrel {

/// True when x * 1000.0 converts to a signed 32-bit integer (NaN does not).
inline bool thousandths_in_range(double x) {
    const double scaled = x * 1000.0;
    return scaled > -2147483649.0 && scaled < 2147483648.0;
}

/// x * 1000.0 truncated toward zero to a signed 32-bit integer: the whole thousandths of x,
/// as the feature file writes them. The caller guarantees `thousandths_in_range(x)`.
inline std::int32_t whole_thousandths(double x) {
    return static_cast<std::int32_t>(x * 1000.0);
}

/// T(x): whole thousandths of x divided by 1000.0 (a division, not a multiplication by
/// 0.001, which rounds differently). The caller guarantees `thousandths_in_range(x)`.
inline double truncate_thousandths(double x) {
    return static_cast<double>(whole_thousandths(x)) / 1000.0;
}

}  // namespace tandrel
