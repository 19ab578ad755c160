// The window walk of `predict --window` and the test for unreadable bases, on the edges
// that a genome reaches: gaps at either end, a step wider than the record, a last window
// flush with the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "features/scan_windows.hpp"

namespace {

using tandrel::scan_window;

// Walks short strings window by window and compares the full list of starts and unreadable flags
// with a hand-written one, so a missing, extra or misordered window fails as surely as a wrong
// flag. One unreadable_bases object serves a whole walk and is asked in the order the windows
// arrive. Region names are checked separately, from window literals.
std::vector<std::pair<std::size_t, bool>> walk(const std::string& seq, std::size_t width,
                                               std::size_t step) {
    std::vector<std::pair<std::size_t, bool>> out;
    tandrel::unreadable_bases unreadable(seq);
    tandrel::for_each_scan_window(seq.size(), width, step, [&](const scan_window& w) {
        // The list keeps starts but no widths, so a window overrunning the record would otherwise
        // go unseen.
        EXPECT_LE(w.start + w.width, seq.size());
        out.emplace_back(w.start, unreadable.in(w));
    });
    return out;
}

TEST(ScanWindows, WalkAndUnreadableBases) {
    using v = std::vector<std::pair<std::size_t, bool>>;
    struct walk_case {
        const char* what;
        std::string seq;
        std::size_t width, step;
        v expected;
    };
    // With 11 bases, width 4 and step 3, starts 0, 3 and 6 fit but 9 would end at 13, so the last
    // window begins at 11 - 4 = 7. R and Y count as unreadable just as N does.
    const walk_case cases[] = {
        {"clean, last window flush with the end", "ACGTACGTAC", 4, 3,
         v{{0, false}, {3, false}, {6, false}}},
        {"one more window for the tail", "ACGTACGTACG", 4, 3,
         v{{0, false}, {3, false}, {6, false}, {7, false}}},
        {"gap at the first base", "NCGTACGTAC", 4, 2,
         v{{0, true}, {2, false}, {4, false}, {6, false}}},
        {"gap at the last base", "ACGTACGTAN", 4, 2,
         v{{0, false}, {2, false}, {4, false}, {6, true}}},
        {"two gaps", "ACNTACGTRC", 3, 1,
         v{{0, true},
           {1, true},
           {2, true},
           {3, false},
           {4, false},
           {5, false},
           {6, true},
           {7, true}}},
        {"record no longer than the window", "ACGYA", 5, 1, v{{0, true}}},
        {"a step wider than the record", "ACGTACGT", 3, SIZE_MAX, v{{0, false}, {5, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(walk(c.seq, c.width, c.step), c.expected);
    }
}

TEST(ScanWindows, RegionNamesAreOneBasedAndUseTheFirstWord) {
    // The zero-based start 1000 becomes 1001, and the inclusive end is 1000 + 300 = 1300.
    EXPECT_EQ(tandrel::window_name("chrIV from strain S288C", {1000, 300}), "chrIV:1001-1300");
    EXPECT_EQ(tandrel::window_name("chrM\tmito", {0, 60}), "chrM:1-60");
}

}  // namespace
