/*
 * Backs test assertions with exact comparisons of doubles and text. Doubles are compared through
 * their 64-bit patterns, and the single-value overload goes through the span one, so both report
 * alike. Each comparison returns an AssertionResult, which lets EXPECT_TRUE print where the inputs
 * first differ.
 */
#pragma once
// Bit-for-bit comparison of doubles (NaN payloads and the sign of zero included), with a
// message that names the first differing position.

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

namespace tandrel::testing {

// Copying the bytes avoids the undefined behaviour of reading a double through an integer pointer.
inline std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Seventeen significant digits tell any two finite doubles apart; the hex pattern also separates
// NaNs with different payloads.
inline std::string describe_double(double x) {
    char text[80];
    std::snprintf(text, sizeof text, "%.17g (0x%016" PRIx64 ")", x, bits_of(x));
    return text;
}

inline ::testing::AssertionResult same_bits(std::span<const double> actual,
                                            std::span<const double> expected) {
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "length " << actual.size() << ", expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // Comparing with == would reject a NaN against itself and accept 0.0 against -0.0.
        if (bits_of(actual[i]) != bits_of(expected[i])) {
            return ::testing::AssertionFailure()
                   << "first difference at position " << i << ": " << describe_double(actual[i])
                   << ", expected " << describe_double(expected[i]);
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_bits(double actual, double expected) {
    return same_bits(std::span<const double>(&actual, 1), std::span<const double>(&expected, 1));
}

// The first differing line of two texts, for byte comparisons of whole files.
inline ::testing::AssertionResult same_text(const std::string& actual,
                                            const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    // For expected "ab\ncd" and actual "ab\ncx", i is 4, the newline is found at 2 and the quoted
    // lines start at 3.
    const std::size_t line_start = expected.rfind('\n', i == 0 ? 0 : i - 1);
    const std::size_t from = line_start == std::string::npos ? 0 : line_start + 1;
    return ::testing::AssertionFailure()
           << "texts differ at byte " << i << "; expected line: \""
           << expected.substr(from, expected.find('\n', from) - from) << "\", actual: \""
           << actual.substr(from, actual.find('\n', from) - from) << "\"";
}

}  // namespace tandrel::testing
