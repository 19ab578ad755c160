#pragma once
/// Windows of a genome scan: fixed-width pieces of a long sequence, each predicted alone.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

/// One window: 0-based start and its width in bases.
struct scan_window {
    std::size_t start = 0;
    std::size_t width = 0;
};

/// Calls `visit` for the windows of `width` bases every `step` bases from the start of a
/// sequence of `length` bases, in order; when the last one stops short of the end, one more
/// window ends exactly at the end, so every base is covered. A sequence no longer than
/// `width` is one window, the whole of it. One window at a time: nothing grows with the
/// number of windows. Requires width > 0 and step > 0.
void for_each_scan_window(std::size_t length, std::size_t width, std::size_t step,
                          const std::function<void(const scan_window&)>& visit);

/// The windows of `for_each_scan_window` as a list (for short sequences and tests).
std::vector<scan_window> scan_windows(std::size_t length, std::size_t width, std::size_t step);

/// Answers, window after window with non-decreasing starts, whether a window holds a letter
/// other than A, C, G and T (N, an IUPAC code), in time linear in the sequence overall.
/// Holds a view of the sequence, which must outlive it.
class unreadable_bases {
  public:
    explicit unreadable_bases(std::string_view sequence) : sequence_(sequence) {}
    /// True when [w.start, w.start + w.width) holds such a letter. Starts must not decrease
    /// from one call to the next.
    bool in(const scan_window& w);

  private:
    std::string_view sequence_;
    std::size_t next_ = 0;  ///< the first such letter at or after the last search's start
    bool searched_ = false;
};

/// The name of a window: the record's first word, then ":start-end", 1-based and inclusive
/// ("chrIV:1001-1300"), as genome browsers write regions. Pure.
std::string window_name(std::string_view record_name, const scan_window& w);

}  // namespace tandrel
