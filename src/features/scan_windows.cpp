/*
 * Lays fixed-width windows over a sequence so that its end is covered too, tells whether a window
 * holds a letter without a nucleotide rank, and builds a window's name from its record and
 * coordinates.
 */
#include "features/scan_windows.hpp"

#include "features/trinucleotide_vocabulary.hpp"

namespace tandrel {

void for_each_scan_window(std::size_t length, std::size_t width, std::size_t step,
                          const std::function<void(const scan_window&)>& visit) {
    if (length <= width) return visit({0, length});
    std::size_t last = 0;
    for (std::size_t start = 0; start + width <= length; start += step) {
        visit({start, width});
        last = start;
        if (length - width - start < step) break;  // the next start would overflow the end
    }
    // Leftover bases get a final window flush with the end: length 10, width 4, step 4 visits 0, 4
    // and then 6.
    if (last + width < length) visit({length - width, width});
}

std::vector<scan_window> scan_windows(std::size_t length, std::size_t width, std::size_t step) {
    std::vector<scan_window> out;
    for_each_scan_window(length, width, step, [&](const scan_window& w) { out.push_back(w); });
    return out;
}

// Windows must come in order of ascending start: a cached position at or past w.start is then
// still the first one without a rank.
bool unreadable_bases::in(const scan_window& w) {
    if (!searched_ || next_ < w.start) {
        // The letters before w.start are behind every later window too: each position is
        // looked at once over all windows.
        std::size_t p = w.start;
        while (p < sequence_.size() &&
               nucleotide_rank(static_cast<unsigned char>(sequence_[p])) >= 0) {
            ++p;
        }
        next_ = p;
        searched_ = true;
    }
    return next_ < w.start + w.width;
}

std::string window_name(std::string_view record_name, const scan_window& w) {
    const auto end = record_name.find_first_of(" \t");
    std::string name(record_name.substr(0, end));
    name += ':';
    // Coordinates are 1-based and inclusive: start 0 and width 100 give 1-100.
    name += std::to_string(w.start + 1);
    name += '-';
    name += std::to_string(w.start + w.width);
    return name;
}

}  // namespace tandrel
