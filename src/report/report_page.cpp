/*
 * Turns the files of a finished scan into checked records and those records into one HTML string.
 * The summary has to be read first: its chromosome list fixes the index that regions, known
 * origins and score lists use from then on, and its lengths bound their intervals. The text
 * readers share one path, from the whole file in memory to numbered lines to tab-split fields, and
 * stop at the first fault with a report_error. The page builder then relies on what they checked,
 * such as order, range and a chromosome list that is not empty. It joins regions, notes and known
 * origins, and embeds the result as JSON, packed binary and a script.
 */
#include "report/report_page.hpp"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <nlohmann/json.hpp>
#include <sstream>

#include "report_page_assets.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tandrel::report {

namespace {

// Reads the whole file into memory at once, so the callers work on views into one string instead
// of on a stream. Each failure becomes a report_error that begins with the path.
std::string file_text(const fs::path& file) {
    // A regular file of bounded size only: a device (/dev/zero) would be read without end, a
    // FIFO would wait for a writer that may never come.
    std::error_code ec;
    // The status follows symbolic links, so a link to a regular file is accepted. Passing an error
    // code keeps the library from throwing its own exception; a missing file and one that cannot
    // be examined then give the same message.
    const auto status = fs::status(file, ec);
    if (ec || !fs::exists(status)) throw report_error(file.string() + ": cannot be read");
    if (!fs::is_regular_file(status)) throw report_error(file.string() + ": not a regular file");
    const auto size = fs::file_size(file, ec);
    // When the size cannot be had, file_size returns the largest value of its type, which would
    // look like an enormous file. The test of `ec` skips that case and leaves the open below to
    // report the trouble. The limit appears in the message as 2048 MiB.
    if (!ec && size > report_file_limit) {
        throw report_error(file.string() + ": " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(report_file_limit >> 20) + " MiB a scan's file may hold");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) throw report_error(file.string() + ": cannot be read");
    std::ostringstream text;
    // For an empty file this insertion sets the fail bit of `text`, not of `in`, and only `in` is
    // tested afterwards. An empty file therefore comes back as an empty string, and the caller
    // decides whether that is acceptable: an empty JSON file fails to parse, an empty track simply
    // has no intervals.
    text << in.rdbuf();
    if (in.bad()) throw report_error(file.string() + ": cannot be read");
    return text.str();
}

// Lines of a text file with LF or CR LF ends, with their 1-based numbers.
template <class Visit>
void for_each_line(const fs::path& file, Visit visit) {
    // The views handed to `visit` point into this string, which ends with the call, so a visitor
    // has to copy whatever it keeps, as the readers do for names.
    const std::string text = file_text(file);
    std::size_t line = 0;
    std::size_t at = 0;
    // A last line without a line end is still visited, and a final line end does not produce an
    // extra empty line: "a\n" has size 2, the first pass sets `at` to 2 and the loop stops.
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view l(text.data() + at, end - at);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // The number goes up for blank and comment lines too, since the visitor is the one that
        // skips them. Error messages thus give the line an editor would show.
        visit(++line, l);
        at = end + 1;
    }
}

// A line with n tabs gives n + 1 fields and empty fields are kept: "a\t\tb" gives three, the
// middle one empty. The readers' column counts depend on that, because a missing value must not
// move later columns to the left. The fields are views into the line.
std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (true) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab == std::string_view::npos ? tab : tab - at));
        if (tab == std::string_view::npos) return fields;
        at = tab + 1;
    }
}

// Tested before the columns are split. A blank line with a CR LF end counts as empty here, because
// the CR has already been taken off.
bool is_comment(std::string_view line) {
    return line.empty() || line.front() == '#' || line.starts_with("track") ||
           line.starts_with("browser");
}

// The place of one line together with the checks for its fields. It is made anew for each line and
// keeps only a reference to the path, so it must not outlive the reader's call. Each check either
// returns a usable value or leaves through fail().
struct line_reader {
    const fs::path& file;
    std::size_t line;

    // The noreturn mark tells the compiler that control stops here, so a check can call it and go
    // straight on to use the value it has just tested.
    [[noreturn]] void fail(const std::string& what) const {
        throw report_error(file.string() + ":" + std::to_string(line) + ": " + what);
    }

    // from_chars takes no leading blanks and no plus sign and does not depend on the locale. An
    // empty field and a number too large for 64 bits both set `ec`. Comparing `end` with the
    // field's end refuses trailing characters, so "12x" fails instead of being read as 12.
    std::int64_t integer(std::string_view field, const char* name) const {
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (ec != std::errc{} || end != field.data() + field.size() || value < 0) {
            fail(std::string(name) + " '" + std::string(field) + "' is not a whole number");
        }
        return value;
    }

    // A probability written with at most four decimals, in ten-thousandths.
    int probability(std::string_view field, const char* name) const {
        double value = 0;
        const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // The lower bound is written as a negated comparison because from_chars also accepts
        // "nan", for which every comparison is false; `value < 0.0` would let it through.
        if (ec != std::errc{} || end != field.data() + field.size() || !(value >= 0.0) ||
            value > 1.0) {
            fail(std::string(name) + " '" + std::string(field) + "' is not a probability");
        }
        // Rounding matters because a decimal fraction is seldom exact in binary: a product that
        // comes out just under 1235 must give 1235, where a plain cast would give 1234. The result
        // lies between 0 and 10000, which fits the two bytes encode_track gives it.
        return static_cast<int>(std::lround(value * 10000.0));
    }

    // Returns the chromosome's position in the summary's list, the number by which the rest of the
    // code refers to it. The match is exact, so "I" does not find "chrI".
    std::size_t chromosome(std::string_view name, const std::map<std::string, std::size_t>& index,
                           const char* what) const {
        const auto it = index.find(std::string(name));
        if (it == index.end()) {
            fail(std::string(what) + " '" + std::string(name) +
                 "' is not a chromosome of the scan");
        }
        return it->second;
    }

    // Intervals are half-open, so an end equal to the chromosome's length is allowed and an
    // accepted interval holds at least one base. Negative starts have been refused by integer()
    // before this.
    void interval(std::int64_t start, std::int64_t end, const scan_chromosome& c) const {
        if (start >= end) {
            fail("start " + std::to_string(start) + " is not before end " + std::to_string(end));
        }
        if (end > c.length) {
            fail("end " + std::to_string(end) + " is past the end of " + c.name + " (" +
                 std::to_string(c.length) + " bp)");
        }
    }
};

// Lines of one chromosome come together, in any order of chromosomes (the genome's, or by
// name as `sort -k1,1 -k2,2n` leaves them).
class chromosome_blocks {
  public:
    // Keeps a reference to the summary, which must outlive it. Each reading starts a new object,
    // with no chromosome marked as finished.
    explicit chromosome_blocks(const scan_summary& summary)
        : summary_(summary), done_(summary.chromosomes.size(), false) {}

    /// Fails when chromosome `c` had its lines earlier, parted from this one by another's.
    void enter(std::size_t c, const line_reader& r) {
        // A chromosome is marked finished only when another one takes over. For lines on A, A, B,
        // A the third marks A and makes B current, and the fourth finds A marked and fails. The
        // usual case, a line on the same chromosome as the last, returns at once.
        if (c == current_) return;
        if (current_ != none) done_[current_] = true;
        if (done_[c]) {
            // The flag just tested can only have been set on leaving a chromosome, so `current_`
            // is a real index here and not `none`.
            r.fail(summary_.chromosomes[c].name + " appears again after " +
                   summary_.chromosomes[current_].name +
                   " (a chromosome's lines must come together; sort -k1,1 -k2,2n)");
        }
        current_ = c;
    }

  private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    const scan_summary& summary_;
    std::vector<bool> done_;
    std::size_t current_ = none;
};

// Maps each name to its position in the summary. With a repeated name emplace would keep the first
// position, but read_scan_summary refuses such lists, so names and positions match one to one for
// a summary it returned.
std::map<std::string, std::size_t> chromosome_index(const scan_summary& summary) {
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < summary.chromosomes.size(); ++i) {
        index.emplace(summary.chromosomes[i].name, i);
    }
    return index;
}

// JSON values of the summary, with the key named when one is missing or of the wrong kind.
struct summary_reader {
    // Held by reference, for the length of one read_scan_summary call. Messages carry the path and
    // the key but no line, as the parsed JSON values are looked up by key.
    const fs::path& file;

    [[noreturn]] void fail(const std::string& what) const {
        throw report_error(file.string() + ": " + what);
    }
    // The kind is tested before the key because the library's own at() throws its own exception
    // type on a value that is not an object, and callers expect report_error. A key that is
    // present with a null value passes here and is left to the kind checks of the other methods.
    const json& at(const json& object, const char* key) const {
        if (!object.is_object() || !object.contains(key)) fail(std::string("no key '") + key + "'");
        return object.at(key);
    }
    // An optional text that is absent or null becomes an empty string, which the page treats as
    // not given. A value of another kind still fails, optional or not, and a required text may not
    // be null.
    std::string text(const json& object, const char* key, bool required = true) const {
        if (!required && (!object.contains(key) || object.at(key).is_null())) return "";
        const json& v = at(object, key);
        if (!v.is_string()) fail(std::string("'") + key + "' is not a text");
        return v.get<std::string>();
    }
    // Counts of bases and windows: whole, not negative, and at most 2^36 (a chromosome of 68
    // Gb), so that sums over a genome stay exact.
    std::int64_t count(const json& object, const char* key) const {
        const json& v = at(object, key);
        // The parser stores whole numbers without a sign as unsigned and negative ones as signed.
        // The unsigned form is compared before any conversion, since a value above the signed
        // range would turn negative when read as int64. A number written 5.0 or 1e3 is a floating
        // value and is refused.
        if (!v.is_number_integer() ||
            (v.is_number_unsigned() && v.get<std::uint64_t>() > count_limit) ||
            (!v.is_number_unsigned() &&
             (v.get<std::int64_t>() < 0 || v.get<std::int64_t>() > std::int64_t{count_limit}))) {
            fail(std::string("'") + key + "' is not a count (a whole number from 0 to " +
                 std::to_string(count_limit) + ")");
        }
        return v.get<std::int64_t>();
    }
    // 2^36 is 68,719,476,736. It would take 2^27 counts of that size to reach 2^63, so the genome
    // totals in report_html do not overflow for any shorter chromosome list.
    static constexpr std::uint64_t count_limit = std::uint64_t{1} << 36;
    double number(const json& object, const char* key) const {
        const json& v = at(object, key);
        if (!v.is_number() || !std::isfinite(v.get<double>())) {
            fail(std::string("'") + key + "' is not a number");
        }
        return v.get<double>();
    }
};

// Thousands grouped with commas, as genome browsers write positions.
std::string grouped(std::int64_t value) {
    // A comma goes in wherever the digits still to come are a multiple of three. For 1234567 that
    // is before the second digit, with six left, and before the fifth, with three left, giving
    // 1,234,567. The test of `i > 0` keeps 123456 from starting with a comma.
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    // snprintf stops at the buffer's size, so a huge value is cut to 63 characters instead of
    // running over.
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Writes up to ten significant digits without trailing zeros, so 0.25 stays "0.25". The chromosome
// table uses it for the sort values of its shares, where the one decimal of percent() would make
// close values equal.
std::string shortest(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return buffer;
}

std::string percent(std::int64_t part, std::int64_t whole) {
    // With nothing to divide by, a dash is shown rather than a misleading 0 %. This happens for a
    // chromosome that holds no known origin. Otherwise 1 of 3 gives "33.3 %".
    if (whole <= 0) return "–";
    return fixed(100.0 * static_cast<double>(part) / static_cast<double>(whole), 1) + " %";
}

// JSON for a <script> block: '<', '>' and '&' occur only inside strings there, where their
// \u escapes mean the same, so no "</script>" or "<!--" can end the block early.
std::string script_json(const json& value) {
    // The `replace` handler puts the Unicode replacement character in place of bytes that are not
    // valid UTF-8. By default dump() throws on them, and one odd byte in an origin's name from a
    // BED file would then cost the whole page.
    const std::string dumped = value.dump(-1, ' ', false, json::error_handler_t::replace);
    std::string out;
    out.reserve(dumped.size());
    for (const char c : dumped) {
        if (c == '<') {
            out += "\\u003c";
        } else if (c == '>') {
            out += "\\u003e";
        } else if (c == '&') {
            out += "\\u0026";
        } else {
            out += c;
        }
    }
    return out;
}

// Writes the low byte first whatever the machine's own byte order: 258 in two bytes becomes 2, 1.
// Bits above the given width are dropped silently, so callers check the range beforehand.
void put_le(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

}  // namespace

scan_summary read_scan_summary(const fs::path& file) {
    json doc;
    try {
        // A report_error from file_text passes both handlers below untouched, because it is no
        // JSON exception. The parse_error handler has to stand first, since that type derives from
        // the general one and would be caught by it.
        doc = json::parse(file_text(file));
    } catch (const json::parse_error& e) {
        throw report_error(file.string() + ": not JSON (" + e.what() + ")");
    } catch (const json::exception& e) {  // a number out of range, such as 1e400
        throw report_error(file.string() + ": not JSON the report can read (" + e.what() + ")");
    }
    const summary_reader r{file};
    if (!doc.is_object()) r.fail("not a JSON object");
    scan_summary s;
    s.species = r.text(doc, "species");
    s.model = r.text(doc, "model");
    s.model_summary = r.text(doc, "model_summary", false);
    if (doc.contains("model_provenance")) {
        for (const json& line : r.at(doc, "model_provenance")) {
            if (!line.is_string()) r.fail("'model_provenance' is not a list of texts");
            s.model_provenance.push_back(line.get<std::string>());
        }
    }
    s.warning = r.text(doc, "warning", false);
    s.version = r.text(doc, "version", false);
    s.started = r.text(doc, "started", false);
    s.window = r.count(doc, "window");
    s.step = r.count(doc, "step");
    s.threshold = r.number(doc, "threshold");
    // These two keys may be missing and then count as zero, but a null or a wrong kind still
    // fails. For `min_distance` a zero makes the page leave out its phrase about the spacing of
    // peaks.
    s.min_distance = doc.contains("min_distance") ? r.count(doc, "min_distance") : 0;
    s.seconds = doc.contains("seconds") ? r.number(doc, "seconds") : 0.0;
    s.contribution_units = r.text(doc, "top_feature_contributions", false);
    if (doc.contains("command")) {
        for (const json& a : r.at(doc, "command")) {
            if (!a.is_string()) r.fail("'command' is not a list of texts");
            // The arguments are joined without quoting, so one that holds a blank can no longer be
            // told from two. The text is for display only.
            if (!s.command.empty()) s.command += ' ';
            s.command += a.get<std::string>();
        }
    }
    if (doc.contains("inputs")) {
        for (const json& a : r.at(doc, "inputs")) {
            if (!a.is_string()) r.fail("'inputs' is not a list of texts");
            s.inputs.push_back(a.get<std::string>());
        }
    }
    const json& list = r.at(doc, "chromosomes");
    // An empty list is refused here because report_html takes the first chromosome's name as the
    // example in its search box without testing for one.
    if (!list.is_array() || list.empty()) r.fail("'chromosomes' is not a list of chromosomes");
    std::map<std::string, std::size_t> seen;
    for (const json& c : list) {
        scan_chromosome chromosome;
        chromosome.name = r.text(c, "name");
        chromosome.length = r.count(c, "length");
        chromosome.windows_scored = r.count(c, "windows_scored");
        chromosome.windows_skipped = r.count(c, "windows_skipped");
        chromosome.regions = r.count(c, "regions");
        chromosome.bases_called = r.count(c, "bases_called");
        // A positive length keeps the divisions by length on the page meaningful, and an empty
        // name could not be looked up or shown.
        if (chromosome.name.empty() || chromosome.length <= 0) {
            r.fail("chromosome '" + chromosome.name + "' has no name or no length");
        }
        // A repeated name would make the lookup by name ambiguous: lines of the other files could
        // no longer be given to one of the two entries. The same map serves further down to check
        // the chromosomes that the region notes name.
        if (!seen.emplace(chromosome.name, seen.size()).second) {
            r.fail("chromosome '" + chromosome.name + "' is listed twice");
        }
        s.chromosomes.push_back(std::move(chromosome));
    }
    if (doc.contains("regions")) {
        const json& notes = r.at(doc, "regions");
        if (!notes.is_array()) r.fail("'regions' is not a list of regions");
        for (const json& g : notes) {
            region_note note;
            note.chromosome = r.text(g, "chrom");
            if (!seen.contains(note.chromosome)) {
                r.fail("region on '" + note.chromosome +
                       "', which is not a chromosome of the scan");
            }
            // Start and end serve only as a key to find the matching region of the peaks file, so
            // neither their order nor the chromosome's length is checked. A note whose place
            // matches no region is not shown in any row.
            note.start = r.count(g, "start");
            note.end = r.count(g, "end");
            if (g.contains("expected_precision")) {
                note.expected_precision = r.number(g, "expected_precision");
                // The range check also keeps -1 free for its meaning of "not given", as a file
                // cannot supply it.
                if (!(note.expected_precision >= 0.0 && note.expected_precision <= 1.0)) {
                    r.fail("an expected precision is not between 0 and 1");
                }
            }
            // The strand decides whether a match counts as given. Once it is there both positions
            // are required, and count() names the one that is missing.
            if (g.contains("acs_strand")) {
                const std::string strand = r.text(g, "acs_strand");
                if (strand != "+" && strand != "-") r.fail("'acs_strand' is not + or -");
                note.acs_strand = strand == "+" ? 1 : -1;
                note.acs_start = r.count(g, "acs_start");
                note.acs_end = r.count(g, "acs_end");
                if (note.acs_start >= note.acs_end) r.fail("an ACS match ends before it starts");
            }
            // Either key alone asks for both, so half an island fails instead of passing for none.
            // Requiring start before end keeps equal values free to mean that no island was given.
            if (g.contains("island_start") || g.contains("island_end")) {
                note.island_start = r.count(g, "island_start");
                note.island_end = r.count(g, "island_end");
                if (note.island_start >= note.island_end) {
                    r.fail("an AT island ends before it starts");
                }
            }
            if (g.contains("top_features")) {
                const json& named = r.at(g, "top_features");
                if (!named.is_array()) r.fail("'top_features' is not a list of features");
                // Set before the loop so that an empty list still counts as listed. The page data
                // then holds an empty list for this region, where a region without the key gets
                // null.
                note.has_top_features = true;
                for (const json& f : named) {
                    if (!f.is_object()) r.fail("'top_features' is not a list of features");
                    note.top_features.emplace_back(r.text(f, "name"), r.number(f, "contribution"));
                }
            }
            s.region_notes.push_back(std::move(note));
        }
    }
    return s;
}

std::vector<std::vector<track_interval>> read_score_track(const fs::path& file,
                                                          const scan_summary& summary) {
    const auto index = chromosome_index(summary);
    // One list for each chromosome of the summary, even when the file has no line for it.
    // report_html reads a list at every index and would throw if one were missing.
    std::vector<std::vector<track_interval>> track(summary.chromosomes.size());
    chromosome_blocks blocks(summary);
    for_each_line(file, [&](std::size_t line, std::string_view text) {
        if (is_comment(text)) return;
        const line_reader r{file, line};
        const auto f = split_tabs(text);
        if (f.size() != 4) {
            r.fail("expected 4 tab-separated columns (chrom, start, end, value), found " +
                   std::to_string(f.size()));
        }
        const std::size_t c = r.chromosome(f[0], index, "chromosome");
        // Values in braces are evaluated from left to right, so when several columns are bad the
        // leftmost is the one reported.
        track_interval t{r.integer(f[1], "start"), r.integer(f[2], "end"),
                         r.probability(f[3], "value")};
        r.interval(t.start, t.end, summary.chromosomes[c]);
        blocks.enter(c, r);
        // Comparing with the last interval is enough, since the list is already in order and free
        // of overlaps. After 0-100, an interval 100-200 is accepted because the two only touch,
        // and 90-200 is refused. encode_track needs this rule, as it stores the gap between
        // neighbours as an unsigned number.
        if (!track[c].empty() && t.start < track[c].back().end) {
            r.fail("interval " + std::to_string(t.start) + "-" + std::to_string(t.end) +
                   " overlaps or precedes the one before it");
        }
        track[c].push_back(t);
    });
    return track;
}

std::vector<called_region> read_called_regions(const fs::path& file, const scan_summary& summary) {
    const auto index = chromosome_index(summary);
    std::vector<called_region> regions;
    chromosome_blocks blocks(summary);
    for_each_line(file, [&](std::size_t line, std::string_view text) {
        if (is_comment(text)) return;
        const line_reader r{file, line};
        const auto f = split_tabs(text);
        // narrowPeak, or the BED6 + peak probability + peak offset of earlier scans.
        const bool narrow_peak = f.size() == 10;
        if (f.size() != 10 && f.size() != 8) {
            r.fail(
                "expected 10 tab-separated columns (narrowPeak: chrom, start, end, name, score, "
                "strand, signal = peak probability, p, q, peak offset), found " +
                std::to_string(f.size()));
        }
        called_region region;
        region.chromosome = r.chromosome(f[0], index, "chromosome");
        region.start = r.integer(f[1], "start");
        region.end = r.integer(f[2], "end");
        r.interval(region.start, region.end, summary.chromosomes[region.chromosome]);
        region.name = std::string(f[3]);
        if (region.name.empty()) r.fail("the region has no name");
        // The peak probability is the seventh column in both layouts; only the offset moves, from
        // the eighth column to the tenth.
        region.probability = r.probability(f[6], "peak probability");
        region.peak_offset = r.integer(f[narrow_peak ? 9 : 7], "peak offset");
        // The offset counts from the region's start, so a region 100-200 takes offsets 0 to 99.
        // The -1 by which narrowPeak marks a missing peak has already been refused by integer(),
        // since each region needs a peak here.
        if (region.peak_offset >= region.end - region.start) {
            r.fail("peak offset " + std::to_string(region.peak_offset) +
                   " lies outside the region");
        }
        blocks.enter(region.chromosome, r);
        // Only the order of starts is checked: regions may share a start or overlap, unlike the
        // intervals of the score track.
        if (!regions.empty() && region.chromosome == regions.back().chromosome &&
            region.start < regions.back().start) {
            r.fail("regions are not sorted by start along " +
                   summary.chromosomes[region.chromosome].name);
        }
        regions.push_back(std::move(region));
    });
    // Only the chromosome is compared. The sort is stable, so the order by start that was just
    // checked survives within each chromosome, and blocks that came in name order end up in the
    // summary's order.
    std::stable_sort(
        regions.begin(), regions.end(),
        [](const called_region& a, const called_region& b) { return a.chromosome < b.chromosome; });
    return regions;
}

known_origins read_known_origins(const fs::path& file, const scan_summary& summary) {
    const auto index = chromosome_index(summary);
    known_origins known;
    known.label = file.filename().string();
    // Holds at most four different names, however many foreign records the file has, because they
    // serve only as examples in the error message. `more_names` remembers that a fifth one turned
    // up.
    std::set<std::string> elsewhere_names;
    bool more_names = false;
    for_each_line(file, [&](std::size_t line, std::string_view text) {
        if (is_comment(text)) return;
        const line_reader r{file, line};
        const auto f = split_tabs(text);
        if (f.size() < 3) {
            r.fail("expected at least 3 tab-separated columns (chrom, start, end), found " +
                   std::to_string(f.size()));
        }
        // Both numbers are read before the chromosome is looked up, so a record with a malformed
        // position fails even on a chromosome that was not scanned. The range check comes later,
        // as it needs the chromosome's length.
        const std::int64_t start = r.integer(f[1], "start");
        const std::int64_t end = r.integer(f[2], "end");
        const auto it = index.find(std::string(f[0]));
        if (it == index.end()) {
            ++known.elsewhere;
            if (elsewhere_names.size() < 4) {
                elsewhere_names.emplace(f[0]);
            } else if (!elsewhere_names.contains(std::string(f[0]))) {
                more_names = true;
            }
            return;
        }
        r.interval(start, end, summary.chromosomes[it->second]);
        known_origin k{it->second, start, end, f.size() > 3 ? std::string(f[3]) : "",
                       f.size() > 4 ? std::string(f[4]) : ""};
        // The made-up name counts from 1 with the end included, as positions are shown on the
        // page: start 99 and end 200 on chrI give "chrI:100-200".
        if (k.name.empty())
            k.name =
                std::string(f[0]) + ":" + std::to_string(start + 1) + "-" + std::to_string(end);
        known.origins.push_back(std::move(k));
    });
    // (A summary without chromosomes asks for the format alone: a scan checks its known BED
    // before it has read the genome.)
    if (known.origins.empty() && known.elsewhere > 0 && !summary.chromosomes.empty()) {
        // A map whose known track is empty only for a naming mix-up would mislead.
        const auto list = [](const auto& names, std::size_t total) {
            // `total` may be larger than the number of names passed, and the dots then say that
            // the list goes on: four scanned names out of sixteen chromosomes end in ", ...".
            std::string text;
            for (const auto& n : names) text += (text.empty() ? "" : ", ") + n;
            return names.size() < total ? text + ", ..." : text;
        };
        std::vector<std::string> scanned;
        for (const auto& c : summary.chromosomes) {
            if (scanned.size() == 4) break;
            scanned.push_back(c.name);
        }
        const bool one = known.elsewhere == 1;
        throw report_error(file.string() + ": its " + std::to_string(known.elsewhere) +
                           (one ? " record lies" : " records lie") +
                           " on no scanned chromosome: it names " +
                           list(elsewhere_names, elsewhere_names.size() + (more_names ? 1 : 0)) +
                           " where the scan has " + list(scanned, summary.chromosomes.size()) +
                           " (chromosome names must match exactly)");
    }
    // shuffled_overlaps searches these records by bisection and needs this order. Records with the
    // same chromosome and start stay in the order of the file.
    std::stable_sort(known.origins.begin(), known.origins.end(),
                     [](const known_origin& a, const known_origin& b) {
                         return a.chromosome != b.chromosome ? a.chromosome < b.chromosome
                                                             : a.start < b.start;
                     });
    return known;
}

std::vector<std::size_t> region_ranks(const std::vector<called_region>& regions) {
    const std::size_t n = regions.size();
    std::vector<std::size_t> ranks(n, 0);
    // One place more than there are regions, because ranks count from 1 and index this list
    // directly.
    std::vector<bool> taken(n + 1, false);
    bool own = true;
    for (std::size_t i = 0; i < n && own; ++i) {
        const std::string_view name = regions[i].name;
        std::size_t rank = 0;
        own = name.starts_with("ori_") && name.size() > 4;
        if (own) {
            const auto [end, ec] =
                std::from_chars(name.data() + 4, name.data() + name.size(), rank);
            // With n names, each giving a rank from 1 to n that was not taken before, every rank
            // occurs exactly once, so no separate search for gaps is needed. Names ori_2, ori_1
            // give ranks 2, 1; a second ori_1, or an ori_3 among two regions, ends the loop and
            // leads to ranking by probability.
            own = ec == std::errc{} && end == name.data() + name.size() && rank >= 1 && rank <= n &&
                  !taken[rank];
        }
        if (own) {
            taken[rank] = true;
            ranks[i] = rank;
        }
    }
    if (own) return ranks;
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return regions[a].probability > regions[b].probability;
    });
    // `order` lists the regions from the highest probability down, and this turns it round into a
    // rank for each region. Probabilities 9000, 9500, 9000 give ranks 2, 1, 3. Every place is
    // written, so ranks left from the abandoned first attempt do not remain.
    for (std::size_t r = 0; r < n; ++r) ranks[order[r]] = r + 1;
    return ranks;
}

std::vector<std::vector<std::size_t>> known_overlaps(const std::vector<called_region>& regions,
                                                     const std::vector<known_origin>& known) {
    // The known origins by chromosome and start; a region's candidates start after its own
    // start less the longest known origin and before its end: two binary searches and a
    // short walk per region, not a pass over every known origin.
    std::vector<std::size_t> order(known.size());
    // Sorts indices rather than the records, because the result has to refer to positions in the
    // caller's list, which need not be sorted.
    for (std::size_t k = 0; k < known.size(); ++k) order[k] = k;
    const auto before = [&](std::size_t a, std::size_t b) {
        return known[a].chromosome != known[b].chromosome
                   ? known[a].chromosome < known[b].chromosome
                   : known[a].start < known[b].start;
    };
    std::stable_sort(order.begin(), order.end(), before);
    std::int64_t longest = 0;
    for (const known_origin& o : known) longest = std::max(longest, o.end - o.start);
    std::vector<std::vector<std::size_t>> hits(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const called_region& r = regions[i];
        // With a longest origin of 500 bases and a region 1000-1200, the search begins at start
        // 500. An origin that starts before 500 ends before 1000 and cannot reach the region. One
        // very long known origin widens this walk for all regions but does not change the result.
        const std::int64_t from = r.start - longest;  // starts at or before it end too soon
        // The 0 is only a placeholder that the algorithm asks for; the comparison takes its target
        // from the region and from `from`.
        auto at = std::lower_bound(order.begin(), order.end(), 0, [&](std::size_t k, int) {
            const known_origin& o = known[k];
            return o.chromosome != r.chromosome ? o.chromosome < r.chromosome : o.start < from;
        });
        for (; at != order.end(); ++at) {
            const known_origin& o = known[*at];
            // Starts only grow from here, so the first origin at or past the region's end finishes
            // the walk. The test that follows is still needed: a short origin that starts inside
            // the window may end before the region begins.
            if (o.chromosome != r.chromosome || o.start >= r.end) break;
            if (r.start < o.end) hits[i].push_back(*at);
        }
        std::sort(hits[i].begin(), hits[i].end());  // in the known file's order, as before
    }
    return hits;
}

chance_overlap shuffled_overlaps(const std::vector<called_region>& regions,
                                 const std::vector<known_origin>& known,
                                 const scan_summary& summary, int rounds, std::uint64_t seed) {
    chance_overlap c;
    c.rounds = rounds;
    // Without rounds or known origins the mean and both limits stay zero. The page does not print
    // them in that case.
    if (rounds <= 0 || known.empty()) return c;
    // Per chromosome: its known origins' range in `known` and their longest length, so that
    // a placed region looks only at the origins that can reach it.
    const std::size_t n = summary.chromosomes.size();
    std::vector<std::size_t> first(n + 1, known.size());
    std::vector<std::int64_t> longest(n, 0);
    // Walking backwards leaves each chromosome with the index of its first origin. With three
    // chromosomes and origins on 0, 0 and 2, `first` becomes 0, 3, 2, 3. The list must be sorted
    // by chromosome for these to be the ends of whole blocks.
    for (std::size_t k = known.size(); k-- > 0;) {
        first[known[k].chromosome] = k;
        longest[known[k].chromosome] =
            std::max(longest[known[k].chromosome], known[k].end - known[k].start);
    }
    // Gives a chromosome without origins the start of the next block, so that its range is empty
    // instead of wrong. In the example 0, 3, 2, 3 becomes 0, 2, 2, 3, and with the ends 2, 2, 3
    // found below chromosome 1 gets the range from 2 to 2.
    for (std::size_t i = n; i-- > 0;) first[i] = std::min(first[i], first[i + 1]);
    std::vector<std::size_t> last(n);
    for (std::size_t i = 0; i < n; ++i) {
        last[i] = first[i];
        while (last[i] < known.size() && known[last[i]].chromosome == i) ++last[i];
    }
    // A uniform draw from [0, range) without the modulo's bias; the generator's sequence is
    // fixed by the standard.
    std::mt19937_64 random(seed);
    // Draws from the top of the generator's range that do not fill a whole multiple of `range` are
    // thrown away. If the generator gave 0 to 15 and the range were 6, the limit would be 12 and
    // each remainder would come from exactly two values. The library's own distribution is not
    // used because its method may differ between implementations, and so would the figures.
    // `range` must not be zero.
    const auto uniform = [&random](std::uint64_t range) {
        const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                    std::numeric_limits<std::uint64_t>::max() % range;
        std::uint64_t x = 0;
        do {
            x = random();
        } while (x >= limit);
        return x % range;
    };
    std::vector<std::int64_t> counts;
    counts.reserve(static_cast<std::size_t>(rounds));
    // One flag for each known origin, cleared every round, so an origin overlapped by several
    // placed regions counts once. report_html counts the real overlaps the same way, which makes
    // the two figures comparable.
    std::vector<char> hit(known.size());
    double sum = 0.0;
    for (int round = 0; round < rounds; ++round) {
        std::fill(hit.begin(), hit.end(), 0);
        for (const called_region& r : regions) {
            const std::int64_t length = r.end - r.start;
            const std::int64_t chromosome = summary.chromosomes[r.chromosome].length;
            if (length <= 0 || length > chromosome) continue;
            // A region of 300 bases on a chromosome of 1000 has 701 possible starts, 0 to 700. The
            // test above guarantees at least one, so the draw never gets an empty range.
            const auto start = static_cast<std::int64_t>(
                uniform(static_cast<std::uint64_t>(chromosome - length + 1)));
            const std::int64_t end = start + length;
            // The origins that start before the region ends, from the first that could reach
            // its start; those ending after its start overlap it.
            const auto from = std::lower_bound(
                known.begin() + static_cast<std::ptrdiff_t>(first[r.chromosome]),
                known.begin() + static_cast<std::ptrdiff_t>(last[r.chromosome]),
                start - longest[r.chromosome],
                [](const known_origin& k, std::int64_t at) { return k.start < at; });
            for (auto k = from;
                 k != known.begin() + static_cast<std::ptrdiff_t>(last[r.chromosome]) &&
                 k->start < end;
                 ++k) {
                if (k->end > start) hit[static_cast<std::size_t>(k - known.begin())] = 1;
            }
        }
        const auto count = static_cast<std::int64_t>(std::count(hit.begin(), hit.end(), 1));
        counts.push_back(count);
        sum += static_cast<double>(count);
    }
    // The percentiles below are read by position and need the counts in order. The mean does not
    // depend on it.
    std::sort(counts.begin(), counts.end());
    // Takes the smallest count that has at least the share q of the rounds at or below it. With
    // 1000 rounds, 0.025 picks the 25th smallest and 0.975 the 975th. The bounds keep the position
    // within the list when there are few rounds.
    const auto rank = [&](double q) {
        const auto at = static_cast<std::size_t>(std::ceil(q * static_cast<double>(rounds)));
        return counts[std::min(std::max<std::size_t>(at, 1), counts.size()) - 1];
    };
    c.mean = sum / static_cast<double>(rounds);
    c.low = rank(0.025);
    c.high = rank(0.975);
    return c;
}

std::string deflate_base64(std::string_view bytes) {
    // The size is used in both directions: it goes in as the room available, which compressBound
    // makes large enough for data that does not shrink, and comes back as the length really
    // written. The string is cut to that length below.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        throw report_error("cannot compress the page's data");
    }
    packed.resize(size);
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes become four characters, and a line of 120 characters holds 90 bytes, hence one
    // line end for every 90. The last few characters leave room for padding and rounding.
    out.reserve(packed.size() * 4 / 3 + packed.size() / 90 + 8);
    std::size_t column = 0;
    for (std::size_t i = 0; i < packed.size(); i += 3) {
        const std::size_t left = packed.size() - i;
        // Three bytes form one 24-bit number that is read out as four groups of six bits. The
        // casts to an unsigned byte matter, since a negative char would fill the upper bits with
        // ones. A group cut short is padded: the bytes of "Man" give "TWFu", "M" alone gives
        // "TQ==".
        std::uint32_t v = static_cast<std::uint8_t>(packed[i]) << 16;
        if (left > 1) v |= static_cast<std::uint8_t>(packed[i + 1]) << 8;
        if (left > 2) v |= static_cast<std::uint8_t>(packed[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += left > 1 ? alphabet[(v >> 6) & 63] : '=';
        out += left > 2 ? alphabet[v & 63] : '=';
        column += 4;
        if (column == 120) {
            out += '\n';
            column = 0;
        }
    }
    return out;
}

std::string encode_track(const std::vector<std::vector<track_interval>>& track) {
    // Kept apart so that like numbers lie side by side, which deflates better than mixed records.
    // Nothing in the bytes separates one chromosome from the next; the number of intervals for
    // each, stored in the page's JSON, tells where to split them.
    std::string gaps, widths, values;
    for (const auto& chromosome : track) {
        // Starts again at zero for each chromosome, so the first gap is that interval's own start.
        // Intervals 0-100, 100-250 and 300-400 give gaps 0, 0, 50 and widths 100, 150, 100.
        std::int64_t end = 0;
        for (const track_interval& t : chromosome) {
            // Gaps and widths are stored in 32 bits: far more than any chromosome needs.
            if (t.start - end > 0xffffffffLL || t.end - t.start > 0xffffffffLL) {
                throw report_error("an interval of the score track is longer than 4 Gb");
            }
            // The conversion to unsigned relies on intervals that do not overlap; a negative gap
            // would pass the test above and turn into a large number.
            put_le(gaps, static_cast<std::uint64_t>(t.start - end), 4);
            put_le(widths, static_cast<std::uint64_t>(t.end - t.start), 4);
            put_le(values, static_cast<std::uint64_t>(t.value), 2);
            end = t.end;
        }
    }
    return deflate_base64(gaps + widths + values);
}

// One pass over the input, so the ampersands it writes itself are not escaped again. Other bytes,
// those of UTF-8 letters included, go through unchanged. Applying it twice to the same text would
// show the escapes on the page.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string report_html(const report_inputs& in, const viewer_script& viewer) {
    const scan_summary& s = in.summary;
    const auto& chromosomes = s.chromosomes;
    // A named empty list lets the choice below bind a reference to one of two existing objects,
    // without copying the origins and without referring to a temporary that is gone.
    const std::vector<known_origin> no_known;
    const std::vector<known_origin>& known = in.known ? in.known->origins : no_known;
    const auto ranks = region_ranks(in.regions);
    const auto overlaps = known_overlaps(in.regions, known);

    // Per chromosome: known origins on it and those that a called region overlaps.
    std::vector<std::int64_t> known_on(chromosomes.size(), 0), known_hit(chromosomes.size(), 0);
    // Several regions may overlap one origin, so hits are marked first and counted afterwards.
    // Adding up the lengths of the overlap lists would count such an origin more than once.
    std::vector<bool> hit(known.size(), false);
    for (const auto& list : overlaps) {
        for (const std::size_t k : list) hit[k] = true;
    }
    for (std::size_t k = 0; k < known.size(); ++k) {
        ++known_on[known[k].chromosome];
        if (hit[k]) ++known_hit[known[k].chromosome];
    }
    std::int64_t genome = 0, scored = 0, skipped = 0, called_bases = 0, regions_total = 0;
    std::int64_t known_total = 0, known_hit_total = 0;
    for (std::size_t c = 0; c < chromosomes.size(); ++c) {
        genome += chromosomes[c].length;
        scored += chromosomes[c].windows_scored;
        skipped += chromosomes[c].windows_skipped;
        called_bases += chromosomes[c].bases_called;
        // This total comes from the JSON file and is what the header and the footer of the
        // chromosome table show. The heading of the origin table counts the regions read from the
        // peaks file instead, so the two numbers have different sources.
        regions_total += chromosomes[c].regions;
        known_total += known_on[c];
        known_hit_total += known_hit[c];
    }
    std::size_t regions_with_known = 0;
    for (const auto& list : overlaps) regions_with_known += list.empty() ? 0 : 1;

    // The data the script reads.
    json data;
    data["species"] = s.species;
    // Kept apart from the list itself: a known file without any record still counts as given, and
    // the page then shows its known columns with nothing in them.
    data["has_known"] = in.known.has_value();
    data["known_file"] = in.known ? in.known->label : "";
    data["chromosomes"] = json::array();
    for (std::size_t c = 0; c < chromosomes.size(); ++c) {
        data["chromosomes"].push_back({{"name", chromosomes[c].name},
                                       {"length", chromosomes[c].length},
                                       {"intervals", in.track.at(c).size()}});
    }
    // Column by column: a genome holds thousands of regions, and names repeated in every
    // record would make the JSON several times larger. The script builds the table from it.
    json columns = {{"name", json::array()},        {"rank", json::array()},
                    {"chromosome", json::array()},  {"start", json::array()},
                    {"end", json::array()},         {"peak_offset", json::array()},
                    {"probability", json::array()}, {"known", json::array()}};
    // What the scan's JSON adds to each region (found by its place), when it adds anything.
    using place = std::tuple<std::string_view, std::int64_t, std::int64_t>;
    // The keys hold views of the chromosome names inside the notes and the values point to the
    // notes, both owned by the caller's summary for the whole call. If two notes give the same
    // place the first one is kept.
    std::map<place, const region_note*> notes;
    bool has_precision = false, has_acs = false, has_island = false, has_features = false;
    for (const region_note& n : s.region_notes) {
        notes.emplace(place{n.chromosome, n.start, n.end}, &n);
        // One note with a value is enough to switch a column on. The same four flags decide the
        // data columns here, the explanations in the header and the headings of the origin table,
        // so these three stay in step.
        has_precision |= n.expected_precision >= 0.0;
        has_acs |= n.acs_strand != 0;
        has_island |= n.island_end > n.island_start;
        has_features |= n.has_top_features;
    }
    if (has_precision) columns["precision"] = json::array();
    if (has_acs) columns["acs"] = json::array();
    if (has_island) columns["island"] = json::array();
    if (has_features) columns["features"] = json::array();
    for (std::size_t i = 0; i < in.regions.size(); ++i) {
        const called_region& r = in.regions[i];
        // Chromosome, start and end all have to match exactly; a note that is off by one base is
        // treated as absent.
        const auto found = notes.find(place{chromosomes[r.chromosome].name, r.start, r.end});
        const region_note* note = found == notes.end() ? nullptr : found->second;
        // A region without a value gets null instead of being left out. All columns must keep the
        // same length, because position i in each of them belongs to the same region.
        if (has_precision) {
            columns["precision"].push_back(note && note->expected_precision >= 0.0
                                               ? json(note->expected_precision)
                                               : json(nullptr));
        }
        if (has_acs) {
            columns["acs"].push_back(note && note->acs_strand != 0
                                         ? json::array({note->acs_start, note->acs_end,
                                                        note->acs_strand > 0 ? "+" : "-"})
                                         : json(nullptr));
        }
        if (has_features) {
            json list = json::array();
            if (note) {
                for (const auto& [name, added] : note->top_features) {
                    list.push_back(json::array({name, added}));
                }
            }
            // An empty list says that features were listed and there were none, null that the
            // region did not list them.
            columns["features"].push_back(note && note->has_top_features ? list : json(nullptr));
        }
        if (has_island) {
            columns["island"].push_back(note && note->island_end > note->island_start
                                            ? json::array({note->island_start, note->island_end})
                                            : json(nullptr));
        }
        columns["name"].push_back(r.name);
        columns["rank"].push_back(ranks[i]);
        columns["chromosome"].push_back(r.chromosome);
        columns["start"].push_back(r.start);
        columns["end"].push_back(r.end);
        columns["peak_offset"].push_back(r.peak_offset);
        columns["probability"].push_back(r.probability);
        // These are positions in the known origins' list, so the columns written below must keep
        // the order of `known`.
        columns["known"].push_back(overlaps[i]);
    }
    data["regions"] = std::move(columns);
    json known_columns = {{"chromosome", json::array()},
                          {"start", json::array()},
                          {"end", json::array()},
                          {"name", json::array()},
                          {"status", json::array()}};
    for (const known_origin& k : known) {
        known_columns["chromosome"].push_back(k.chromosome);
        known_columns["start"].push_back(k.start);
        known_columns["end"].push_back(k.end);
        known_columns["name"].push_back(k.name);
        known_columns["status"].push_back(k.status);
    }
    data["known"] = std::move(known_columns);

    std::string h;
    // Only an estimate to avoid repeated copying while the page grows; the string extends itself
    // if the estimate is too small.
    h.reserve(viewer.code.size() / 2 + 200000);
    // Text that comes from the scan's files, the known file or the viewer's folder goes through
    // this before it enters the markup. New fields need it too, while numbers formatted here do
    // not.
    const auto e = [](std::string_view t) { return escape_html(t); };
    h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>Origin map: " +
         e(s.species) + " (" + e(in.title) + ")</title>\n<style>\n" + std::string(report_page_css) +
         "</style>\n</head>\n<body>\n<main>\n";

    // What was run.
    h += "<header>\n<h1>Origin map of <em>" + e(s.species) + "</em></h1>\n<p class=\"subtitle\">" +
         e(in.title) + ": a genome scan by tandrel " + e(s.version) + "</p>\n";
    if (!s.warning.empty()) {
        // The module's warnings often begin with the word itself; the heading says it once.
        std::string_view warning = s.warning;
        // Nine is the length of "warning: ", so only that exact beginning is removed and the rest
        // of the text stays as it was.
        if (warning.starts_with("warning: ")) warning.remove_prefix(9);
        h += "<p class=\"warning\" role=\"note\"><strong>Not validated on this species:</strong> " +
             e(warning) + "</p>\n";
    }
    h += "<dl class=\"run\">\n<dt>Species</dt><dd><em>" + e(s.species) + "</em></dd>\n";
    h += "<dt>Model</dt><dd>" + e(s.model) + " model" +
         (s.model_summary.empty() ? "" : ": " + e(s.model_summary)) + "</dd>\n";
    if (!s.model_provenance.empty()) {
        // Folded, so that the genome view stays in the first screen.
        h += "<dt>Model's origin</dt><dd><details class=\"provenance\"><summary>what it was "
             "trained on and how it validated (" +
             std::to_string(s.model_provenance.size()) +
             (s.model_provenance.size() == 1 ? " line" : " lines") + ")</summary><ul>";
        for (const auto& line : s.model_provenance) h += "<li>" + e(line) + "</li>";
        h += "</ul></details></dd>\n";
    }
    h +=
        "<dt>Windows</dt><dd>" + grouped(s.window) + " bp, every " + grouped(s.step) + " bp</dd>\n";
    char threshold[32];
    std::snprintf(threshold, sizeof threshold, "%.4g", s.threshold);
    h += "<dt>Calling</dt><dd>probability at least " + e(threshold) +
         (s.min_distance > 0 ? ", peaks at least " + grouped(s.min_distance) + " bp apart" : "") +
         "</dd>\n";
    h += "<dt>Genome</dt><dd>" + std::to_string(chromosomes.size()) +
         (chromosomes.size() == 1 ? " chromosome, " : " chromosomes, ") + grouped(genome) +
         " bp; " + grouped(scored) + " windows scored, " + grouped(skipped) +
         " skipped (not A, C, G, T only)</dd>\n";
    h += "<dt>Called</dt><dd>" + grouped(regions_total) + " regions covering " +
         percent(called_bases, genome) + " of the genome</dd>\n";
    if (in.known) {
        h += "<dt>Known origins</dt><dd>" + e(in.known->label) + ": " + grouped(known_total) +
             " on the scanned chromosomes, " + grouped(known_hit_total) + " (" +
             percent(known_hit_total, known_total) + ") overlapped by a called region";
        // What the same calls would overlap if they were placed at random: the figure the
        // overlap must be read against (long calls on a dense known set overlap much).
        const chance_overlap chance = shuffled_overlaps(in.regions, known, s);
        // A known file without records leaves nothing to divide by, and the sentence is left out.
        // Otherwise a mean of 42.5 out of 400 known origins reads "42.5, 10.6 %".
        if (chance.rounds > 0 && known_total > 0) {
            h += " (by chance " + fixed(chance.mean, 1) + ", " +
                 fixed(100.0 * chance.mean / static_cast<double>(known_total), 1) + " %; 95 % of " +
                 grouped(chance.rounds) + " shufflings of the calls along " +
                 "their chromosomes overlap " + grouped(chance.low) + "–" + grouped(chance.high) +
                 ")";
        }
        h += "; " + grouped(static_cast<std::int64_t>(regions_with_known)) + " of " +
             grouped(static_cast<std::int64_t>(in.regions.size())) +
             " called regions overlap a known origin";
        if (in.known->elsewhere > 0) {
            h += " (" + grouped(static_cast<std::int64_t>(in.known->elsewhere)) +
                 (in.known->elsewhere == 1 ? " record" : " records") +
                 " on other chromosomes left out)";
        }
        // A model trained on these very origins overlaps them by construction, unless the
        // scanned chromosomes were all held out of its training.
        const std::string held_prefix = "held out of training: ";
        std::set<std::string> held;
        bool trained = false;
        for (const auto& line : s.model_provenance) {
            trained |= line.starts_with("trained on:");
            if (!line.starts_with(held_prefix)) continue;
            // Takes the names out of a list parted by a comma and a blank. For "held out of
            // training: chrI, chrV" it stores chrI and chrV: the last name has no comma after it,
            // so its end is the line's end, and the step of two then goes past it and ends the
            // loop.
            for (std::size_t at = held_prefix.size(); at < line.size();) {
                const std::size_t comma = std::min(line.find(", ", at), line.size());
                held.insert(line.substr(at, comma - at));
                at = comma + 2;
            }
        }
        // One scanned chromosome that was not held out is enough to lose the claim of an
        // independent test. The check for an empty list is there because all_of is true when there
        // is nothing to examine.
        const bool all_held = !chromosomes.empty() &&
                              std::all_of(chromosomes.begin(), chromosomes.end(),
                                          [&](const auto& c) { return held.contains(c.name); });
        // Tested before `trained`, since a model with held-out chromosomes normally has a line on
        // its training too, and the warning would otherwise replace the statement. With neither,
        // the page says nothing about independence.
        if (all_held) {
            h += ". The scanned chromosomes were held out of the model's training, so the "
                 "overlap is an independent test";
        } else if (trained) {
            h += ". The model's training data (above) may hold these origins; overlaps with "
                 "those are no independent test";
        }
        h += "</dd>\n";
    }
    if (has_precision) {
        // As an example of the relation given in this text, an expected precision of 0.9 leaves a
        // share of 0.1 false calls, whose negative decimal logarithm is 1.
        h += "<dt>Expected precision</dt><dd>of each call: the share of the calls ranked down to "
             "it that lay on Confirmed or Likely origins when the model was validated by "
             "leave-one-chromosome-out scans (each chromosome scanned by a model trained without "
             "it), read at the call's peak probability; 1 minus it is the expected share of false "
             "calls among those ranked at least as high (the narrowPeak's qValue is "
             "−log<sub>10</sub> of that)</dd>\n";
    }
    if (has_acs) {
        h += "<dt>ACS</dt><dd>the best match to the ARS consensus sequence in each call's peak "
             "window, the element ORC binds; the strand is that of its T-rich side</dd>\n";
    }
    if (has_island) {
        h += "<dt>AT island</dt><dd>the longest run of A and T letters in each call: origins "
             "without a consensus motif lie in AT-rich islands, bound by the AT-hooks of "
             "Orc4</dd>\n";
    }
    if (has_features) {
        h += "<dt>Raised by</dt><dd>the features of the model that raised each call's peak "
             "window most, with what each added: " +
             e(s.contribution_units.empty() ? "the model's score" : s.contribution_units) +
             "</dd>\n";
    }
    h += "<dt>Run</dt><dd>started " + e(s.started.empty() ? "at an unknown time" : s.started) +
         ", " + fixed(s.seconds, 1) + " s, tandrel " + e(s.version) + "</dd>\n";
    if (!s.command.empty()) h += "<dt>Command</dt><dd><code>" + e(s.command) + "</code></dd>\n";
    if (!s.inputs.empty()) {
        h += "<dt>Inputs</dt><dd>";
        for (std::size_t i = 0; i < s.inputs.size(); ++i) {
            // The std::string in the middle is needed because two plain character literals cannot
            // be added; it makes the whole chain a string.
            h += (i ? ", " : "") + std::string("<code>") + e(s.inputs[i]) + "</code>";
        }
        h += "</dd>\n";
    }
    h += "</dl>\n</header>\n";

    // The genome view.
    h += "<section id=\"view\">\n<h2>Genome view</h2>\n"
         "<form class=\"search\" id=\"map-search\" role=\"search\">"
         "<label for=\"map-query\">Go to</label>"
         "<input id=\"map-query\" type=\"search\" autocomplete=\"off\" "
         "placeholder=\"a chromosome, " +
         e(chromosomes.front().name) +
         ":40000-60000 or an origin's name\">"
         "<button type=\"submit\">Go</button></form>\n"
         "<p id=\"view-status\" aria-live=\"polite\">The genome view needs JavaScript.</p>\n"
         "<div id=\"map-view\"></div>\n</section>\n";

    // The called regions.
    h += "<section id=\"origins\">\n<h2>Called origins</h2>\n<p>" +
         grouped(static_cast<std::int64_t>(in.regions.size())) +
         " regions. Click a column's name to sort by it, a row to show the region in the "
         "genome view. Positions are 1-based, as genome browsers show them.</p>\n";
    // The table's body is left empty here and its rows come from the JSON block, which spares the
    // page a second copy of every region. The order of the headings is part of the page, so a new
    // column has to be added here and in the data together.
    h += "<div class=\"scroll tall\"><table class=\"sortable\" id=\"origin-table\">\n<thead><tr>"
         "<th class=\"n\" data-type=\"number\" aria-sort=\"ascending\"><button "
         "type=\"button\">Rank</button></th>"
         "<th><button type=\"button\">Name</button></th>"
         "<th data-type=\"number\"><button type=\"button\">Region</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Length</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Peak</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Peak "
         "probability</button></th>";
    if (has_precision) {
        h += "<th class=\"n\" data-type=\"number\"><button type=\"button\">Expected "
             "precision</button></th>";
    }
    if (has_acs) {
        h += "<th class=\"n\" data-type=\"number\"><button type=\"button\">ACS</button></th>";
    }
    if (has_island) {
        h += "<th class=\"n\" data-type=\"number\"><button type=\"button\">AT "
             "island</button></th>";
    }
    if (has_features) {
        h += "<th class=\"n\" data-type=\"number\"><button type=\"button\">Raised "
             "by</button></th>";
    }
    if (in.known) h += "<th><button type=\"button\">Known origin</button></th>";
    h += "</tr></thead>\n<tbody></tbody></table></div>\n"
         "<noscript><p>The table and the genome view need JavaScript.</p></noscript>\n"
         "</section>\n";

    // Per chromosome.
    h += "<section id=\"chromosomes\">\n<h2>Per chromosome</h2>\n<p>Windows holding a letter other "
         "than A, C, G or T are skipped. The share called is the part of the chromosome inside "
         "called regions.";
    if (in.known) h += " A known origin counts as covered when a called region overlaps it.";
    h += "</p>\n<div class=\"scroll\"><table class=\"sortable\" id=\"chromosome-table\">\n"
         "<thead><tr><th data-type=\"number\" aria-sort=\"ascending\"><button "
         "type=\"button\">Chromosome</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Length</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Windows scored</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Skipped</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Regions</button></th>"
         "<th class=\"n\" data-type=\"number\"><button type=\"button\">Share called</button></th>";
    if (in.known) {
        h += "<th class=\"n\" data-type=\"number\"><button type=\"button\">Known "
             "origins</button></th><th class=\"n\" data-type=\"number\"><button "
             "type=\"button\">Covered by a call</button></th>";
    }
    h += "</tr></thead>\n<tbody>\n";
    // The plain fraction goes into the sort value and percent() writes the visible text. With
    // nothing to divide by, the sort value is 0 while the text is a dash, so the attribute always
    // holds a number.
    const auto share = [](std::int64_t part, std::int64_t whole) {
        return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
    };
    for (std::size_t c = 0; c < chromosomes.size(); ++c) {
        const scan_chromosome& x = chromosomes[c];
        // The sort value is the chromosome's position in the genome, not its name, because names
        // sort badly as text: chrIX would come before chrV. These rows are written out in full, so
        // this table can be read without JavaScript.
        h += "<tr tabindex=\"0\" data-locus=\"" + e(x.name) + "\"><td data-value=\"" +
             std::to_string(c) + "\">" + e(x.name) + "</td>";
        h += "<td class=\"n\" data-value=\"" + std::to_string(x.length) + "\">" +
             grouped(x.length) + "</td>";
        h += "<td class=\"n\" data-value=\"" + std::to_string(x.windows_scored) + "\">" +
             grouped(x.windows_scored) + "</td>";
        h += "<td class=\"n\" data-value=\"" + std::to_string(x.windows_skipped) + "\">" +
             grouped(x.windows_skipped) + "</td>";
        h += "<td class=\"n\" data-value=\"" + std::to_string(x.regions) + "\">" +
             grouped(x.regions) + "</td>";
        h += "<td class=\"n\" data-value=\"" + shortest(share(x.bases_called, x.length)) + "\">" +
             percent(x.bases_called, x.length) + "</td>";
        if (in.known) {
            h += "<td class=\"n\" data-value=\"" + std::to_string(known_on[c]) + "\">" +
                 grouped(known_on[c]) + "</td>";
            h += "<td class=\"n\" data-value=\"" + shortest(share(known_hit[c], known_on[c])) +
                 "\">" + grouped(known_hit[c]) + " (" + percent(known_hit[c], known_on[c]) +
                 ")</td>";
        }
        h += "</tr>\n";
    }
    h += "</tbody>\n<tfoot><tr><th>Genome</th><td class=\"n\">" + grouped(genome) +
         "</td><td class=\"n\">" + grouped(scored) + "</td><td class=\"n\">" + grouped(skipped) +
         "</td><td class=\"n\">" + grouped(regions_total) + "</td><td class=\"n\">" +
         percent(called_bases, genome) + "</td>";
    // The two extra cells have to appear under the same condition as the two extra headings and
    // the cells of each row, or the totals would stand under the wrong columns.
    if (in.known) {
        h += "<td class=\"n\">" + grouped(known_total) + "</td><td class=\"n\">" +
             grouped(known_hit_total) + " (" + percent(known_hit_total, known_total) + ")</td>";
    }
    h += "</tr></tfoot></table></div>\n</section>\n";

    // Where the page comes from.
    h += "<section id=\"about\">\n<h2>About this page</h2>\n<p>Made by <code>tandrel "
         "report</code> from the scan's files <code>" +
         e(in.title) +
         ".bedgraph</code> (the probability of each window over its central step), <code>" +
         e(in.title) + ".bed</code> (the called regions) and <code>" + e(in.title) +
         ".json</code> (the run)" +
         (in.known ? ", with the known origins of <code>" + e(in.known->label) + "</code>" : "") +
         ". It holds everything it shows and needs no network. The genome is shown by its "
         "chromosome lengths alone; no sequence is included.</p>\n"
         "<p>The genome view is igv.js " +
         e(viewer.version) +
         ", the web form of the Integrative Genomics Viewer (Robinson et al., Bioinformatics "
         "2023, 39:btac830), under the MIT licence:</p>\n<details><summary>Licence of "
         "igv.js</summary><pre class=\"licence\">" +
         e(viewer.licence) + "</pre></details>\n</section>\n</main>\n";

    // A browser does not run a script element of this type; it only holds text for the page's own
    // script to find by its id. The text must not be escaped as HTML, because entities are not
    // decoded inside a script element.
    h += "<script type=\"application/json\" id=\"map-data\">" + script_json(data) + "</script>\n";
    // The base64 alphabet has no '<', so the packed bytes cannot end the element early and need no
    // further escaping.
    h += "<script type=\"application/octet-stream\" id=\"map-track\">\n" + encode_track(in.track) +
         "\n</script>\n";
    // Escaping turns '>' into an entity, so a version text that contained "-->" could not close
    // this comment before its end.
    h += "<!-- igv.js " + e(viewer.version) +
         " (MIT licence, see the About section), deflated -->\n";
    // Packed for two reasons: deflating makes the code smaller, and base64 hides any "</script>"
    // that the code may contain within its own strings.
    h += "<script type=\"application/octet-stream\" id=\"map-viewer\">\n" +
         deflate_base64(viewer.code) + "\n</script>\n";
    // Stands last because an inline script runs as soon as it is parsed, and by then the tables
    // and the three data blocks above exist.
    h += "<script>\n" + std::string(report_page_js) + "</script>\n</body>\n</html>\n";
    return h;
}

}  // namespace tandrel::report
