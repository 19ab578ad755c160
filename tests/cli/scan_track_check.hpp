#pragma once
// A checker for the scan's BED and bedGraph files as genome browsers and bedtools read them:
// column count, 0-based half-open intervals inside the chromosome, genome order, a track
// without overlaps, region names and scores that agree with the ranks. Each function returns
// the problems found, one line each ("line 3: end 120 before start 150"); none when valid.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::testing {

/// Chromosome names and lengths in the genome's order.
using chromosome_sizes = std::vector<std::pair<std::string, std::size_t>>;

/// chrom, start, end, value (0..1, four decimals); sorted; intervals never overlap.
std::vector<std::string> check_bedgraph(const std::string& text, const chromosome_sizes& sizes);

/// chrom, start, end, ori_<rank>, score, ".", peak probability, peak offset; sorted; regions
/// never overlap; ranks 1..n once each, in order of peak probability; score =
/// round(1000 peak probability); the peak inside the region.
std::vector<std::string> check_bed(const std::string& text, const chromosome_sizes& sizes);

}  // namespace tandrel::testing
