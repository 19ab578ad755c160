#pragma once
/// The text of a genome scan's outputs: the score track (bedGraph), the called regions
/// (BED6+2, as narrowPeak adds the peak) and the description of the run (JSON).
///
/// Coordinates are 0-based half-open; a chromosome is named by its record name's first word.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/scan_regions.hpp"
#include "features/genome_windows.hpp"

namespace tandrel::scan {

/// Appends one bedGraph line per scored window ("chrom\tstart\tend\t%.4f"), the window's
/// probability over its central step, in order; a skipped window (NaN) has no line. Pure.
void append_bedgraph(std::string& out, std::string_view chromosome,
                     std::span<const double> probability, const window_grid& grid);

/// Appends the BED line of a ranked region: chrom, start, end, ori_<rank>, score 0..1000,
/// ".", the peak probability (%.4f) and the peak offset. Pure.
void append_bed(std::string& out, std::string_view chromosome, const origin_region& region);

/// `text` as a JSON string literal (quotes included; control characters escaped, other
/// bytes kept, so UTF-8 passes through). Pure.
std::string json_string(std::string_view text);

/// Counts of one chromosome, or of the genome.
struct scan_counts {
    std::size_t length = 0;
    std::size_t windows_scored = 0;
    std::size_t windows_skipped = 0;
    std::size_t regions = 0;
    std::size_t bases_called = 0;
};

/// What the run description holds.
struct scan_description {
    std::string version;
    std::vector<std::string> command;
    std::string species;
    int species_index = 0;
    std::string model;  ///< "sequence" or "features"
    std::string model_summary;
    std::string warning;
    window_grid grid;
    double threshold = 0.0;
    std::size_t min_distance = 0;
    std::string started;  ///< ISO 8601 UTC
    double seconds = 0.0;
    std::vector<std::string> inputs;
    std::vector<std::string> chromosome_names;
    std::vector<scan_counts> chromosomes;
    /// Seconds by stage ("features", "scoring", "writing"), written as "timing".
    std::vector<std::pair<std::string, double>> timing;
};

/// The run description as one UTF-8 JSON object (keys as in `scan_description`, plus
/// "program" and "totals" with the genome's length and the share of it called), ending in a
/// newline. Pure.
std::string scan_json(const scan_description& run);

}  // namespace tandrel::scan
