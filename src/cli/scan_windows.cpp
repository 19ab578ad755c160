/*
 * Cuts a sequence into overlapping or adjacent windows and names each one as a region.
 */
#include "cli/scan_windows.hpp"

namespace tandrel::cli {

std::vector<scan_window> scan_windows(std::size_t length, std::size_t width, std::size_t step) {
    if (length <= width) return {{0, length}};
    std::vector<scan_window> out;
    std::size_t start = 0;
    for (; start + width <= length; start += step) out.push_back({start, width});
    // With length 1000, width 300 and step 200 the loop stops at start 600, which ends at 900, so
    // a window at 700 is added.
    if (out.back().start + width < length) out.push_back({length - width, width});
    return out;
}

std::string window_name(std::string_view record_name, const scan_window& w) {
    const auto end = record_name.find_first_of(" \t");
    std::string name(record_name.substr(0, end));
    name += ':';
    name += std::to_string(w.start + 1);
    name += '-';
    name += std::to_string(w.start + w.width);
    return name;
}

}  // namespace tandrel::cli
