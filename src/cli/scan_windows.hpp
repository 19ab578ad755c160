#pragma once
/// Windows of a genome scan: fixed-width pieces of a long sequence, each predicted alone.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::cli {

/// One window: 0-based start and its width in bases.
struct scan_window {
    std::size_t start = 0;
    std::size_t width = 0;
};

/// Windows of `width` bases every `step` bases from the start of a sequence of `length`
/// bases; when the last one stops short of the end, one more window ends exactly at the end,
/// so every base is covered. A sequence no longer than `width` is one window, the whole of
/// it. Requires width > 0 and step > 0. Pure.
std::vector<scan_window> scan_windows(std::size_t length, std::size_t width, std::size_t step);

/// The name of a window: the record's first word, then ":start-end", 1-based and inclusive
/// ("chrIV:1001-1300"), as genome browsers write regions. Pure.
std::string window_name(std::string_view record_name, const scan_window& w);

}  // namespace tandrel::cli
