#pragma once
/// The text of a genome scan's outputs: the score track (bedGraph), the called regions (BED6,
/// and narrowPeak with the peak), the chromosome sizes and the description of the run (JSON).
///
/// Coordinates are 0-based half-open; a chromosome is named by its record name's first word.
/// The BED, narrowPeak, bedGraph and sizes files are sorted as `LC_ALL=C sort -k1,1 -k2,2n`
/// sorts them, the order bedtools' -sorted mode, bedToBigBed and bedGraphToBigWig require.

#include <array>
#include <cstddef>
#include <functional>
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

/// Appends the BED6 line of a ranked region: chrom, start, end, ori_<rank>, score 0..1000
/// (round(1000 p) of the peak probability p) and strand ".". Pure.
void append_bed(std::string& out, std::string_view chromosome, const origin_region& region);

/// A chromosome name as the scan writes it in every file: valid UTF-8 as it is, each byte
/// that is not part of a valid UTF-8 sequence as the four characters "\xHH" (hex digits in
/// lower case), so that PREFIX.json is valid JSON and its names match the BED's. Pure.
std::string utf8_name(std::string_view name);

/// Appends the narrowPeak line (BED6+4) of a ranked region: the BED6 columns, then
/// signalValue = the peak probability (%.4f), pValue -1 (no estimate), qValue = -log10 q
/// (%.4f) with q = 1 - the region's expected precision, at least 0.001 (-1 when the model
/// gives no expected precision), and peak = the offset of the peak window's centre from the
/// region's start. Pure.
void append_narrowpeak(std::string& out, std::string_view chromosome, const origin_region& region);

/// Indices of `names` in the order `LC_ALL=C sort -k1,1` gives: byte by byte as unsigned
/// values, a name before its longer extensions. Pure.
std::vector<std::size_t> sorted_order(std::span<const std::string> names);

/// A scanned genome, kept whole until every chromosome is scored so that its files can be
/// written sorted. Chromosome i (in record order) is names[i], lengths[i], probability[i];
/// regions carry their chromosome's index and are ranked over the genome.
struct scanned_genome {
    window_grid grid;
    std::vector<std::string> names;
    std::vector<std::size_t> lengths;
    std::vector<std::vector<double>> probability;
    std::vector<origin_region> regions;
};

/// The score track of the whole genome (see `append_bedgraph`), sorted. Pure.
std::string bedgraph_text(const scanned_genome& genome);

/// The same text handed to `write` in pieces of about a megabyte, so that a genome's track
/// is never held whole.
void write_bedgraph(const scanned_genome& genome,
                    const std::function<void(std::string_view)>& write);

/// The called regions as BED6, sorted by chromosome and start. Pure.
std::string bed_text(const scanned_genome& genome);

/// The called regions as narrowPeak, sorted by chromosome and start. Pure.
std::string narrowpeak_text(const scanned_genome& genome);

/// The chromosome sizes ("chrom\tlength" per line) in the same order, as bedtools -g,
/// bedToBigBed and bedGraphToBigWig read them. Pure.
std::string sizes_text(const scanned_genome& genome);

/// The names a scan's files take after its prefix, in the order of `scan_file_texts`, with
/// the run description last.
inline constexpr std::array<const char*, 5> scan_file_suffixes = {".bedgraph", ".bed",
                                                                  ".narrowPeak", ".sizes", ".json"};

/// The texts of the bedGraph, BED, narrowPeak and sizes files, in the order of
/// `scan_file_suffixes`. Pure.
std::array<std::string, 4> scan_file_texts(const scanned_genome& genome);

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
    /// What the model was trained on and how it validated, a line each.
    std::vector<std::string> model_provenance;
    std::string warning;
    window_grid grid;
    double threshold = 0.0;
    std::size_t min_distance = 0;
    std::string started;  ///< ISO 8601 UTC
    double seconds = 0.0;
    std::vector<std::string> inputs;
    std::vector<std::string> chromosome_names;
    std::vector<scan_counts> chromosomes;
    /// Whether the model's rule on windows near chromosome ends was in force (a model with
    /// one, not turned off), and the chromosomes whose ends it treated as chromosome ends;
    /// written as "chromosome_ends" (null when not in force).
    bool end_rule = false;
    std::vector<std::string> chromosome_ends;
    /// The called regions when the model says more of them than the BED does (written as
    /// "regions": rank, chromosome, start, end, peak probability, expected precision; for an
    /// ACS model the best ACS match of the peak window: acs_start, acs_end, acs_strand; for
    /// an AT-island model island_start, island_end; for a tree model that keeps its inner
    /// values "top_features", a list of {"name", "contribution"}), else not written.
    const std::vector<origin_region>* regions = nullptr;
    /// What a top feature's contribution is counted in, written as
    /// "top_feature_contributions" beside the regions when any region names one.
    std::string contribution_units;
    /// Seconds by stage ("features", "scoring", "writing"), written as "timing".
    std::vector<std::pair<std::string, double>> timing;
};

/// The run description as one UTF-8 JSON object (keys as in `scan_description`, plus
/// "program" and "totals" with the genome's length and the share of it called), ending in a
/// newline. Pure.
std::string scan_json(const scan_description& run);

}  // namespace tandrel::scan
