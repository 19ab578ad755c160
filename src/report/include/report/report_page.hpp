#pragma once
/// The origin map: one self-contained HTML page that shows a finished genome scan (its score
/// track, called regions and run summary) in an embedded genome viewer, with the known
/// origins beside them when the user has them. Reading the scan's files and writing the page
/// are pure functions of their inputs (no globals, no clock), so they can be tested alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel::report {

/// The largest file the report reads, 2 GiB (a scan's track of a 300-Mb chromosome is about
/// 200 MB); the readers also take regular files only.
inline constexpr std::uintmax_t report_file_limit = std::uintmax_t{2} << 30;

/// An input of the page that cannot be used; what() names the file (and line) and the fault.

class report_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// One chromosome of the scan summary, in the genome's record order.
struct scan_chromosome {
    std::string name;
    std::int64_t length = 0;
    std::int64_t windows_scored = 0;
    std::int64_t windows_skipped = 0;
    std::int64_t regions = 0;
    std::int64_t bases_called = 0;
};

/// What the scan's JSON says of one called region beyond its BED line: the model's
/// expected precision at its rank, the best ACS match of its peak window or its AT island,
/// and the features that raised its peak window's score most, when the model gives them.
/// The region is known by its place (chromosome, start, end).
struct region_note {
    std::string chromosome;
    std::int64_t start = 0;
    std::int64_t end = 0;
    double expected_precision = -1.0;  ///< -1: not given
    int acs_strand = 0;                ///< +1 or -1; 0: no ACS given
    std::int64_t acs_start = 0;
    std::int64_t acs_end = 0;
    std::int64_t island_start = 0;  ///< the longest A/T stretch of the call (AT-island
    std::int64_t island_end = 0;    ///< models); island_end == island_start: none given
    /// The features that raised the peak window's score most and what each added, largest
    /// first (tree models that keep their inner values); empty: none given.
    std::vector<std::pair<std::string, double>> top_features;
    bool has_top_features = false;  ///< the region lists them (the list may be empty)
};

/// What PREFIX.json says of the run. Text fields are shown as given (escaped).
struct scan_summary {
    std::string species;
    std::string model;                          ///< "sequence" or "features"
    std::string model_summary;                  ///< the model's provenance line
    std::vector<std::string> model_provenance;  ///< trained on, held out, validation figures
    std::string warning;  ///< empty when the model was validated on this species
    std::string version;  ///< of the program that ran the scan
    std::string started;  ///< ISO 8601 UTC
    std::string command;  ///< argv joined by spaces
    std::vector<std::string> inputs;
    std::int64_t window = 0;
    std::int64_t step = 0;
    std::int64_t min_distance = 0;
    double threshold = 0;
    double seconds = 0;
    std::vector<scan_chromosome> chromosomes;
    std::vector<region_note> region_notes;  ///< PREFIX.json's `regions`, when it has them
    /// What a top feature's contribution is counted in ("top_feature_contributions").
    std::string contribution_units;
};

/// One interval of the score track; `value` in ten-thousandths (the file's 4 decimals).
struct track_interval {
    std::int64_t start = 0;
    std::int64_t end = 0;
    int value = 0;
};

/// One called region of PREFIX.bed. `probability` in ten-thousandths; `chromosome` indexes
/// scan_summary::chromosomes.
struct called_region {
    std::size_t chromosome = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string name;
    int probability = 0;
    std::int64_t peak_offset = 0;
};

/// One record of a BED file of known origins: name from column 4 (else its coordinates),
/// status from column 5 when present (OriDB writes Confirmed, Likely, Dubious there).
struct known_origin {
    std::size_t chromosome = 0;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string name;
    std::string status;
};

/// Known origins on the scanned chromosomes, and how many records lay on other ones.
struct known_origins {
    std::string label;  ///< the file's name, shown on the page
    std::vector<known_origin> origins;
    std::size_t elsewhere = 0;
};

/// Everything the page shows.
struct report_inputs {
    std::string title;  ///< usually the scan's prefix
    scan_summary summary;
    std::vector<std::vector<track_interval>> track;  ///< one list per chromosome
    std::vector<called_region> regions;              ///< in the genome's order
    std::optional<known_origins> known;
};

/// The genome viewer carried inside the page.
struct viewer_script {
    std::string code;     ///< igv.js, as installed
    std::string version;  ///< e.g. "3.8.10"
    std::string licence;  ///< its licence text, kept in the page
};

/// Reads PREFIX.json. Throws report_error naming the file and the missing or wrong key.
scan_summary read_scan_summary(const std::filesystem::path& file);

/// Reads PREFIX.bedgraph: four tab-separated columns, 0-based half-open, each chromosome's
/// lines together and in order along it (chromosomes in any order), non-overlapping, values
/// in [0, 1]. Throws report_error with file and line.
std::vector<std::vector<track_interval>> read_score_track(const std::filesystem::path& file,
                                                          const scan_summary& summary);

/// Reads PREFIX.narrowPeak (BED6+4: signalValue is the peak probability, peak the offset), or
/// the BED6 + peak probability + peak offset of earlier scans; each chromosome's regions
/// together, by start. Returns them in the summary's chromosome order. Throws report_error
/// with file and line.
std::vector<called_region> read_called_regions(const std::filesystem::path& file,
                                               const scan_summary& summary);

/// Reads a BED file of known origins (3 or more columns; track, browser and # lines skipped).
/// Records on chromosomes that were not scanned are counted, not kept. Throws report_error
/// with file and line for a malformed record or one past its chromosome's end, and naming
/// both sets of chromosome names when records exist but none lies on a scanned chromosome
/// (the usual "I" against "chrI"); with a summary of no chromosomes, the format alone.
known_origins read_known_origins(const std::filesystem::path& file, const scan_summary& summary);

/// The rank of each region (1 = highest peak probability): the scan's own when every name is
/// ori_<rank> and the ranks are 1..n, else by probability, ties in genome order.
std::vector<std::size_t> region_ranks(const std::vector<called_region>& regions);

/// For each region, the indices of the known origins it overlaps (by at least one base).
std::vector<std::vector<std::size_t>> known_overlaps(const std::vector<called_region>& regions,
                                                     const std::vector<known_origin>& known);

/// How many known origins the calls would overlap by chance.
struct chance_overlap {
    int rounds = 0;
    double mean = 0.0;      ///< known origins overlapped, over the rounds
    std::int64_t low = 0;   ///< 2.5th percentile (nearest rank)
    std::int64_t high = 0;  ///< 97.5th percentile
};

/// The known origins overlapped when the called regions are placed again at random on
/// their own chromosomes, `rounds` times: each region keeps its length and takes a start
/// drawn uniformly from the places it fits, independently of the others (as `bedtools
/// shuffle -chrom` places them). Pure: a fixed seed gives the same figures on every machine.
/// `known` sorted by chromosome and start (as `read_known_origins` returns it).
chance_overlap shuffled_overlaps(const std::vector<called_region>& regions,
                                 const std::vector<known_origin>& known,
                                 const scan_summary& summary, int rounds = 1000,
                                 std::uint64_t seed = 20261221);

/// The score track in the page's form: per interval the gap from the previous end on its
/// chromosome (uint32), then all widths (uint32), then all values (uint16), little-endian,
/// deflated (zlib format) and base64-encoded in lines of 120 characters.
std::string encode_track(const std::vector<std::vector<track_interval>>& track);

/// Deflates (zlib format, best compression) and base64-encodes in lines of 120 characters.
std::string deflate_base64(std::string_view bytes);

/// Text made safe inside HTML text and quoted attribute values.
std::string escape_html(std::string_view text);

/// The whole page. Pure: the same inputs give the same bytes.
std::string report_html(const report_inputs& inputs, const viewer_script& viewer);

}  // namespace tandrel::report
