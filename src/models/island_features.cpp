/*
 * Turns one DNA window into twelve numbers describing how rich in A and T it is, and separately
 * finds the longest A/T stretch of a sequence. A single pass checks the letters, builds prefix
 * counts of A plus T and of A minus T, and measures runs as they close. The prefix counts then
 * give the extremes over a short and a long sliding width without rereading the letters. Nothing
 * is written to the output until the whole window has been accepted.
 */
#include "models/island_features.hpp"

#include <algorithm>
#include <stdexcept>

namespace tandrel {

namespace {

enum island_index : std::size_t {
    i_window_at,
    i_short_max_at,
    i_short_min_at,
    i_long_max_at,
    i_long_min_at,
    i_short_max_asymmetry,
    i_window_asymmetry,
    i_longest_tract,
    i_tract_share,
    i_longest_at_run,
    i_at_run_share,
    i_at_runs_per_kb,
    i_count
};

// Ties the enum to the header's count. The name list is not covered by this check, so a new
// feature must be put at the same place in both the enum and island_feature_names.
static_assert(i_count == island_feature_count);

// Dividing by zero is avoided by returning 0, which is what a window without A or T gets for its
// asymmetry.
double ratio(long part, long whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Extremes of the A/T count and of |A - T| over every sub-window of `width` bases (the
// whole window when it is shorter), from running counts.
struct profile {
    long max_at = 0, min_at = 0, max_asymmetry = 0, width = 0;
};

// Both vectors hold one entry more than the window has letters, so a count over s..e is the
// difference of two entries. For AATTC and width 4, `at` is 0 1 2 3 4 4: the two sub-windows count
// 4 and 3, and their |A - T| are 0 and 1.
profile sub_windows(const std::vector<long>& at, const std::vector<long>& a_minus_t, long width) {
    const long n = static_cast<long>(at.size()) - 1;
    profile p;
    p.width = std::min(width, n);
    // The largest possible count, so the first sub-window always replaces or equals it; the loop
    // runs at least once because the width is cut to n.
    p.min_at = p.width;
    for (long s = 0; s + p.width <= n; ++s) {
        const auto b = static_cast<std::size_t>(s), e = static_cast<std::size_t>(s + p.width);
        const long w = at[e] - at[b];
        long d = a_minus_t[e] - a_minus_t[b];
        if (d < 0) d = -d;
        p.max_at = std::max(p.max_at, w);
        p.min_at = std::min(p.min_at, w);
        p.max_asymmetry = std::max(p.max_asymmetry, d);
    }
    return p;
}

}  // namespace

const std::vector<std::string>& island_feature_names() {
    static const std::vector<std::string> names = {
        "window_at",   "short_max_at",        "short_min_at",     "long_max_at",
        "long_min_at", "short_max_asymmetry", "window_asymmetry", "longest_tract",
        "tract_share", "longest_at_run",      "at_run_share",     "at_runs_per_kb",
    };
    return names;
}

std::string check_island_definition(const island_feature_definition& d) {
    if (d.profile_short < 1 || d.profile_short > 100000 || d.profile_long < 1 ||
        d.profile_long > 100000) {
        return "profile_short and profile_long must lie in 1..100000";
    }
    if (d.tract_min < 1 || d.tract_min > 1000) return "tract_min must lie in 1..1000";
    if (d.at_run_min < 1 || d.at_run_min > 1000) return "at_run_min must lie in 1..1000";
    return "";
}

void island_features(std::string_view window, const island_feature_definition& d,
                     std::span<double> out) {
    if (out.size() != i_count) throw std::invalid_argument("wrong size of the feature output");
    const long n = static_cast<long>(window.size());
    if (n == 0) throw std::invalid_argument("the window is empty");
    // Running counts of A/T letters and of A minus T, one entry per prefix.
    std::vector<long> at(static_cast<std::size_t>(n) + 1, 0), a_minus_t(at.size(), 0);
    long a = 0, t = 0;
    long longest_tract = 0, tract_bases = 0, longest_at_run = 0, at_run_bases = 0, at_runs = 0;
    long run = 0, at_run = 0;
    char run_letter = 0;
    // A tract is a run of one letter, so AATT holds two tracts of 2 but one A/T run of 4. The
    // initial run_letter of 0 makes the first call count nothing.
    auto close_tract = [&] {
        if (run_letter == 'A' || run_letter == 'T') {
            longest_tract = std::max(longest_tract, run);
            if (run >= d.tract_min) tract_bases += run;
        }
    };
    // Also called with a run of 0 when C or G letters follow each other; at_run_min of at least 1
    // keeps those from being counted as runs.
    auto close_at_run = [&] {
        longest_at_run = std::max(longest_at_run, at_run);
        if (at_run >= d.at_run_min) {
            at_run_bases += at_run;
            ++at_runs;
        }
    };
    for (long i = 0; i < n; ++i) {
        const char c = window[static_cast<std::size_t>(i)];
        if (c != 'A' && c != 'C' && c != 'G' && c != 'T') {
            throw std::invalid_argument("window holds a letter other than A, C, G, T");
        }
        const bool weak = c == 'A' || c == 'T';
        a += c == 'A';
        t += c == 'T';
        at[static_cast<std::size_t>(i) + 1] = a + t;
        a_minus_t[static_cast<std::size_t>(i) + 1] = a - t;
        if (c == run_letter) {
            ++run;
        } else {
            close_tract();
            run_letter = c;
            run = 1;
        }
        if (weak) {
            ++at_run;
        } else {
            close_at_run();
            at_run = 0;
        }
    }
    // Runs reaching the window's end have no following letter to close them, so they are closed
    // here.
    close_tract();
    close_at_run();
    const profile s = sub_windows(at, a_minus_t, d.profile_short);
    const profile l = sub_windows(at, a_minus_t, d.profile_long);
    out[i_window_at] = ratio(a + t, n);
    out[i_short_max_at] = ratio(s.max_at, s.width);
    out[i_short_min_at] = ratio(s.min_at, s.width);
    out[i_long_max_at] = ratio(l.max_at, l.width);
    out[i_long_min_at] = ratio(l.min_at, l.width);
    out[i_short_max_asymmetry] = ratio(s.max_asymmetry, s.width);
    out[i_window_asymmetry] = ratio(a > t ? a - t : t - a, a + t);
    out[i_longest_tract] = static_cast<double>(longest_tract);
    out[i_tract_share] = ratio(tract_bases, n);
    out[i_longest_at_run] = static_cast<double>(longest_at_run);
    out[i_at_run_share] = ratio(at_run_bases, n);
    // Multiplied before dividing: 3 runs in 600 bases give 3000 / 600 = 5.
    out[i_at_runs_per_kb] = ratio(1000 * at_runs, n);
}

// Any letter other than upper-case A or T ends a stretch instead of throwing. The index runs one
// past the end to close a final stretch, and the strict comparison keeps the leftmost of equal
// ones. CATTG gives start 1, length 3.
at_stretch longest_at_stretch(std::string_view sequence) {
    at_stretch best;
    std::size_t run_start = 0;
    for (std::size_t i = 0; i <= sequence.size(); ++i) {
        const bool weak = i < sequence.size() && (sequence[i] == 'A' || sequence[i] == 'T');
        if (weak) continue;
        if (i - run_start > best.length) best = {run_start, i - run_start};
        run_start = i + 1;
    }
    return best;
}

}  // namespace tandrel
