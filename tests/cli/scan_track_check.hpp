#pragma once
// A checker for the scan's BED and bedGraph files as genome browsers and bedtools read them:
// column count, 0-based half-open intervals inside the chromosome, sorted as
// `LC_ALL=C sort -k1,1 -k2,2n` sorts (chromosomes by name, byte by byte), a track
// without overlaps, region names and scores that agree with the ranks. Each function returns
// the problems found, one line each ("line 3: end 120 before start 150"); none when valid.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tandrel::testing {

/// Chromosome names and lengths (in any order).
using chromosome_sizes = std::vector<std::pair<std::string, std::size_t>>;

/// chrom, start, end, value (0..1, four decimals); sorted; intervals never overlap.
std::vector<std::string> check_bedgraph(const std::string& text, const chromosome_sizes& sizes);

/// BED6: chrom, start, end, ori_<rank>, score 0..1000, "."; sorted; regions never overlap;
/// ranks 1..n once each, in order of falling score.
std::vector<std::string> check_bed(const std::string& text, const chromosome_sizes& sizes);

/// narrowPeak: the BED6 columns, then signalValue = peak probability (four decimals, the
/// score its round(1000 p), ranks in its order), pValue -1, qValue -1 or a q-value, and the
/// peak's offset inside the region.
std::vector<std::string> check_narrowpeak(const std::string& text, const chromosome_sizes& sizes);

}  // namespace tandrel::testing
