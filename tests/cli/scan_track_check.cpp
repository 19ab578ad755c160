/*
 * Checks the text of bedGraph, BED6 and narrowPeak tracks and returns the problems as messages, an
 * empty list meaning that none was found. for_each_line cuts the text into numbered lines and
 * fields_of splits them at tabs. One interval_checker per text remembers the line before, so lines
 * must reach it in file order. check_regions serves both region formats and compares the ranks
 * only after the last line, since they follow the score and not the position.
 */
#include "scan_track_check.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace tandrel::testing {

namespace {

// Keeps empty fields, so the column count is exact: "a\t\tb" has three, and an empty line has one.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        // For the last field tab is npos; npos - from is at least what remains, and substr stops
        // at the end of the line.
        out.push_back(line.substr(from, tab - from));
        if (tab == std::string::npos) return out;
        from = tab + 1;
    }
}

// Accepts plain decimal digits only: "0" and "120" pass, while "", "007", "+5" and "5x" do not.
// The limit of 12 characters keeps values below 10^12. value may have been written even when the
// result is false.
bool whole_number(const std::string& s, std::size_t& value) {
    if (s.empty() || s.size() > 12 || (s.size() > 1 && s[0] == '0')) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "0.1234": a probability with exactly four decimals.
bool four_decimals(const std::string& s, double& value) {
    if (s.size() != 6 || (s[0] != '0' && s[0] != '1') || s[1] != '.') return false;
    for (std::size_t i = 2; i < 6; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    // The result needs no check, as the tests above leave only a digit, a point and four digits.
    std::from_chars(s.data(), s.data() + s.size(), value);
    // Refuses "1.0001" to "1.9999", which the pattern lets through; "1.0000" passes.
    return value <= 1.0;
}

// The common part: chrom, start, end in order and without overlap.
class interval_checker {
  public:
    // Chromosomes in the order of `LC_ALL=C sort -k1,1`: the map's byte order.
    explicit interval_checker(const chromosome_sizes& sizes) {
        // The index is a placeholder until all names are in the map. Then chr1, chr10 and chr2 get
        // 0, 1 and 2, because bytes are compared and not numbers.
        for (const auto& [name, length] : sizes) order_[name] = {0, length};
        std::size_t i = 0;
        for (auto& entry : order_) entry.second.first = i++;
    }

    // Returns false only when the line cannot be placed, and then leaves the remembered position
    // alone. Order, overlap and length problems are reported but still return true, so the caller
    // goes on to the other columns. The caller must have made sure of at least three fields.
    bool check(const std::vector<std::string>& f, const std::string& where,
               std::vector<std::string>& problems) {
        const auto chrom = order_.find(f[0]);
        std::size_t start = 0, end = 0;
        if (chrom == order_.end()) {
            problems.push_back(where + "unknown chromosome '" + f[0] + "'");
            return false;
        }
        if (!whole_number(f[1], start) || !whole_number(f[2], end)) {
            problems.push_back(where + "start and end must be whole numbers");
            return false;
        }
        if (end <= start) problems.push_back(where + "empty or reversed interval");
        // The end is exclusive, so it may equal the chromosome length.
        if (end > chrom->second.second) problems.push_back(where + "ends beyond the chromosome");
        const std::size_t index = chrom->second.first;
        if (index < last_chrom_ || (index == last_chrom_ && start < last_start_)) {
            problems.push_back(where + "not sorted as sort -k1,1 -k2,2n sorts");
        } else if (index == last_chrom_ && start < last_end_) {
            problems.push_back(where + "overlaps the line before");
        }
        // Positions start again on another chromosome, so the old end must not count there.
        if (index != last_chrom_) last_end_ = 0;
        last_chrom_ = index;
        last_start_ = start;
        last_end_ = std::max(last_end_, end);
        start_ = start;
        end_ = end;
        return true;
    }
    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }

  private:
    std::map<std::string, std::pair<std::size_t, std::size_t>> order_;
    // With all zeros, the first line can be neither out of order nor overlapping.
    std::size_t last_chrom_ = 0, last_start_ = 0, last_end_ = 0;
    std::size_t start_ = 0, end_ = 0;
};

// A last line without a newline is reported and still passed on. Empty text has no lines and no
// problems, and a final newline does not produce an extra empty line.
template <class Line>
void for_each_line(const std::string& text, std::vector<std::string>& problems, Line&& line) {
    if (!text.empty() && text.back() != '\n') problems.push_back("the last line has no newline");
    std::size_t from = 0, number = 0;
    while (from < text.size()) {
        const std::size_t nl = text.find('\n', from);
        const std::string l =
            text.substr(from, nl == std::string::npos ? std::string::npos : nl - from);
        ++number;
        line(l, "line " + std::to_string(number) + ": ");
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
}

}  // namespace

std::vector<std::string> check_bedgraph(const std::string& text, const chromosome_sizes& sizes) {
    std::vector<std::string> problems;
    interval_checker intervals(sizes);
    for_each_line(text, problems, [&](const std::string& line, const std::string& where) {
        const auto f = fields_of(line);
        // Comes first because the code below indexes the fields without checking.
        if (f.size() != 4) {
            problems.push_back(where + std::to_string(f.size()) + " columns, not 4");
            return;
        }
        double value = 0;
        if (!intervals.check(f, where, problems)) return;
        if (!four_decimals(f[3], value)) problems.push_back(where + "value '" + f[3] + "'");
    });
    return problems;
}

namespace {

// The regions as BED6 (columns 6) or narrowPeak (10): ori_<rank> names whose ranks run 1..n
// in order of falling score (narrowPeak: of falling peak probability, the score its
// rounding), strand ".", the peak inside the region.
std::vector<std::string> check_regions(const std::string& text, const chromosome_sizes& sizes,
                                       std::size_t columns) {
    std::vector<std::string> problems;
    interval_checker intervals(sizes);
    // Keyed by rank, so the loop at the end meets the ranks in rising order wherever they stood in
    // the text.
    std::map<std::size_t, double> by_rank;
    for_each_line(text, problems, [&](const std::string& line, const std::string& where) {
        const auto f = fields_of(line);
        if (f.size() != columns) {
            problems.push_back(where + std::to_string(f.size()) + " columns, not " +
                               std::to_string(columns));
            return;
        }
        if (!intervals.check(f, where, problems)) return;
        std::size_t rank = 0, score = 0, offset = 0;
        if (f[3].rfind("ori_", 0) != 0 || !whole_number(f[3].substr(4), rank) || rank == 0) {
            problems.push_back(where + "name '" + f[3] + "' is not ori_<rank>");
            return;
        }
        if (!whole_number(f[4], score) || score > 1000) {
            problems.push_back(where + "score '" + f[4] + "' is not 0..1000");
            return;
        }
        // BED6 has only the score to order ranks by; narrowPeak replaces this with the finer
        // signalValue.
        double peak = static_cast<double>(score) / 1000.0;
        if (columns == 10) {
            if (!four_decimals(f[6], peak)) {
                problems.push_back(where + "signalValue '" + f[6] + "' is no peak probability");
                return;
            }
            // A peak of 0.1234 is 123.4, so 123 passes (off by 0.4) and 124 does not (0.6). At
            // 0.1235 both neighbours are off by 0.5 and pass; 1e-9 absorbs floating-point error.
            if (std::fabs(static_cast<double>(score) - 1000.0 * peak) > 0.5 + 1e-9) {
                problems.push_back(where + "score '" + f[4] + "' does not match the peak");
            }
            if (f[7] != "-1") problems.push_back(where + "pValue '" + f[7] + "', not -1");
            double q = 0;
            if (f[8] != "-1" &&
                (std::from_chars(f[8].data(), f[8].data() + f[8].size(), q).ec != std::errc() ||
                 q < 0)) {
                problems.push_back(where + "qValue '" + f[8] + "'");
            }
            // The peak is an offset from the start: a region 100-200 takes 0 to 99.
            if (!whole_number(f[9], offset) || offset >= intervals.end() - intervals.start()) {
                problems.push_back(where + "peak '" + f[9] + "' outside the region");
            }
        }
        // emplace keeps the first peak of a repeated rank, so the order check below uses that one.
        if (!by_rank.emplace(rank, peak).second) problems.push_back(where + "rank used twice");
        if (f[5] != ".") problems.push_back(where + "strand '" + f[5] + "', not '.'");
    });
    std::size_t expected = 1;
    // Above any probability, so the first rank always passes.
    double previous = 2.0;
    for (const auto& [rank, peak] : by_rank) {
        // Ranks are distinct and rising, so the first gap shows here: with 1, 2, 4 the third is 4
        // where 3 is expected. Stops there, as the ranks after a gap would all be off too. Lines
        // given up earlier are not in the map and can leave such a gap.
        if (rank != expected++) {
            problems.push_back("ranks are not 1.." + std::to_string(by_rank.size()));
            break;
        }
        // Equal peaks are allowed, in either order.
        if (peak > previous) {
            problems.push_back("ori_" + std::to_string(rank) +
                               " has a higher peak than the rank before");
        }
        previous = peak;
    }
    return problems;
}

}  // namespace

// Peaks that round to the same score, such as 0.1231 and 0.1234 (both 123), may be ranked either
// way here.
std::vector<std::string> check_bed(const std::string& text, const chromosome_sizes& sizes) {
    return check_regions(text, sizes, 6);
}

// Ten columns switch on the checks of columns 7 to 10, and the ranks must then follow the
// four-decimal peak.
std::vector<std::string> check_narrowpeak(const std::string& text, const chromosome_sizes& sizes) {
    return check_regions(text, sizes, 10);
}

}  // namespace tandrel::testing
