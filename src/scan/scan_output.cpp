/*
 * Turns the results of a genome scan into text: the bedGraph track, the BED and narrowPeak
 * regions, the chromosome sizes and a JSON description. Small append helpers add to a string the
 * caller owns, and the genome-wide functions walk chromosomes or regions in sorted name order, so
 * the tables agree whatever the order of the input. Regions must be ranked beforehand, since the
 * rank names them and orders the JSON list. Quoting for JSON leaves bytes from 0x80 up alone, so
 * names that may not be UTF-8 have to pass through utf8_name first.
 */
#include "scan/scan_output.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace tandrel::scan {

namespace {

// Independent of the locale, unlike printf's grouping or a stream. The 24 bytes hold the 20 digits
// of the largest 64-bit value; to_chars writes no terminator, so the returned end pointer bounds
// the text.
void append_number(std::string& out, std::size_t v) {
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Four decimals, as 0.5 gives 0.5000. The length snprintf reports is used as it is, so the text
// must fit the buffer: callers pass window scores and a qValue of at most 3.
void append_fixed4(std::string& out, double v) {
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%.4f", v);
    out.append(buf, static_cast<std::size_t>(n));
}

// Shortest text that reads back as the same double; JSON has no NaN, so null.
void append_json_double(std::string& out, double v) {
    // Infinities have no JSON form either and become null as well.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // The longest shortest-form double, such as -1.7976931348623157e+308, takes 24 characters, so
    // the conversion cannot run out of room.
    char buf[32];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Writes the members without the braces around them, so that the caller can put a name before them
// or more members after; the chromosome entries and the totals of scan_json share it and keep the
// same keys.
void append_counts(std::string& out, const scan_counts& c) {
    out += "\"length\": ";
    append_number(out, c.length);
    out += ", \"windows_scored\": ";
    append_number(out, c.windows_scored);
    out += ", \"windows_skipped\": ";
    append_number(out, c.windows_skipped);
    out += ", \"regions\": ";
    append_number(out, c.regions);
    out += ", \"bases_called\": ";
    append_number(out, c.bases_called);
}

// A JSON array on one line; an empty list gives [].
void append_string_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += json_string(items[i]);
    }
    out += ']';
}

}  // namespace

namespace {
// Length of the valid UTF-8 sequence at the start of `s`, 0 when it is not one (overlong
// forms, surrogates and code points past U+10FFFF are not).
std::size_t utf8_length(std::string_view s) {
    // Bytes are compared as unsigned: where char is signed, those from 0x80 up would be negative
    // and fail the range tests below.
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // True when byte i exists and lies in the range given. The size test makes a sequence cut off
    // by the end of the name count as invalid instead of reading past it.
    const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xbf) {
        return i < s.size() && b(i) >= lo && b(i) <= hi;
    };
    // Reads the first byte unchecked, so `s` must not be empty; the loop in utf8_name sees to
    // that.
    const unsigned c = b(0);
    if (c < 0x80) return 1;
    // Lead bytes c0 and c1 are left out because they could only spell code points below 0x80,
    // which one byte already holds. For example c3 a9 gives 2, while c3 followed by a plain letter
    // gives 0.
    if (c >= 0xc2 && c <= 0xdf) return cont(1) ? 2 : 0;
    // The narrowed second byte is what rules out the special cases: after e0 and f0 a lower one
    // would be overlong, after ed a higher one would be a surrogate, and after f4 it would pass
    // U+10FFFF.
    if (c == 0xe0) return cont(1, 0xa0) && cont(2) ? 3 : 0;
    if (c == 0xed) return cont(1, 0x80, 0x9f) && cont(2) ? 3 : 0;
    if (c >= 0xe1 && c <= 0xef) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xf0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xf1 && c <= 0xf3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xf4) return cont(1, 0x80, 0x8f) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}
}  // namespace

// Copies valid sequences unchanged and spells any other byte as \x and two hex digits. The bytes
// 41 e9 42 become A\xe9B: e9 wants two continuation bytes, 42 is none, so e9 alone is escaped and
// reading resumes at 42. Each turn drops at least one byte, so the loop ends.
std::string utf8_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    while (!name.empty()) {
        const std::size_t n = utf8_length(name);
        if (n > 0) {
            out.append(name.substr(0, n));
            name.remove_prefix(n);
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(name.front()));
        out += buf;
        name.remove_prefix(1);
    }
    return out;
}

namespace {

// Lines of the windows [from, to) of a chromosome's track.
void append_track(std::string& out, std::string_view chromosome, std::span<const double> p,
                  const window_grid& grid, std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
        // A skipped window gets no line, which leaves a gap in the track rather than a score of
        // zero.
        if (std::isnan(p[k])) continue;
        // The interval comes from the grid and not from the window's own start and width, since
        // windows may overlap while each track line carries a single value.
        const auto [first, last] = grid.track_interval(k);
        out += chromosome;
        out += '\t';
        append_number(out, first);
        out += '\t';
        append_number(out, last);
        out += '\t';
        append_fixed4(out, p[k]);
        out += '\n';
    }
}

}  // namespace

// Element k of `p` must be window k of the grid, counted from the chromosome's first window.
void append_bedgraph(std::string& out, std::string_view chromosome, std::span<const double> p,
                     const window_grid& grid) {
    append_track(out, chromosome, p, grid, 0, p.size());
}

// Streams the track so that the text of a whole genome is never held at once. Text is handed to
// `write` in whole lines, and short chromosomes share a buffer; `write` is not called at all when
// there is no line to give.
void write_bedgraph(const scanned_genome& g, const std::function<void(std::string_view)>& write) {
    constexpr std::size_t lines = 1 << 15;  // about a megabyte of text
    std::string out;
    for (const std::size_t c : sorted_order(g.names)) {
        const auto& p = g.probability[c];
        // Works in runs of 32768 windows so the buffer is tested often enough on a long
        // chromosome: 100000 windows go as 0 to 32768, to 65536, to 98304 and to 100000, the last
        // run cut by the min.
        for (std::size_t k = 0; k < p.size(); k += lines) {
            append_track(out, g.names[c], p, g.grid, k, std::min(p.size(), k + lines));
            if (out.size() >= (std::size_t{1} << 20)) {
                write(out);
                out.clear();
            }
        }
    }
    // What stayed below the one-megabyte mark is still waiting here.
    if (!out.empty()) write(out);
}

namespace {

// The six columns BED and narrowPeak have in common, without the line end, so that
// append_narrowpeak can go on with its own. The name is built from the rank, so rank_regions must
// have run; the strand is a dot, as a call has none.
void append_bed6(std::string& out, std::string_view chromosome, const origin_region& r) {
    out += chromosome;
    out += '\t';
    append_number(out, r.start);
    out += '\t';
    append_number(out, r.end);
    out += "\tori_";
    append_number(out, static_cast<std::size_t>(r.rank));
    out += '\t';
    append_number(out, static_cast<std::size_t>(bed_score(r.peak_probability)));
    out += "\t.";
}

// The regions' indices by chromosome (in sorted name order), then start.
std::vector<std::size_t> sorted_regions(const scanned_genome& g) {
    const auto chromosomes = sorted_order(g.names);
    // The inverse of the sorted order: the position of each chromosome by its index. Names chr2,
    // chr10 sort as indices 1, 0, so place[1] is 0 and place[0] is 1, and the comparison below
    // needs no string compares.
    std::vector<std::size_t> place(chromosomes.size());
    for (std::size_t i = 0; i < chromosomes.size(); ++i) place[chromosomes[i]] = i;
    std::vector<std::size_t> order(g.regions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = g.regions[a];
        const auto& y = g.regions[b];
        if (x.chromosome != y.chromosome) return place[x.chromosome] < place[y.chromosome];
        // Regions of one chromosome do not overlap, so their starts differ and the unstable sort
        // still gives a single possible order.
        return x.start < y.start;
    });
    return order;
}

}  // namespace

void append_bed(std::string& out, std::string_view chromosome, const origin_region& r) {
    append_bed6(out, chromosome, r);
    out += '\n';
}

// Adds the four narrowPeak columns to the BED ones: signalValue is the peak probability, pValue is
// -1 for none, then qValue and the peak. An expected precision of 0.9 gives a q of 0.1 and a
// qValue of 1.0000; a precision of 1 is held at 0.001 and gives 3.0000 instead of infinity.
void append_narrowpeak(std::string& out, std::string_view chromosome, const origin_region& r) {
    append_bed6(out, chromosome, r);
    out += '\t';
    append_fixed4(out, r.peak_probability);
    out += "\t-1\t";
    if (r.expected_precision >= 0.0) {
        // qValue is -log10 q, q the expected share of false calls among those ranked as
        // high (1 - the expected precision), taken as at least 0.001.
        append_fixed4(out, -std::log10(std::max(1.0 - r.expected_precision, 0.001)));
    } else {
        // The format's own mark for no value, used when the model gave no expected precision.
        out += "-1";
    }
    out += '\t';
    // The format wants the peak counted from the region's start, not from the start of the
    // chromosome.
    append_number(out, r.peak_offset);
    out += '\n';
}

// Gives indices rather than sorted names, so callers can reach the lengths and probabilities kept
// in parallel. The order is by bytes, which puts chr10 before chr2.
std::vector<std::size_t> sorted_order(std::span<const std::string> names) {
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares chars as unsigned bytes, as the C locale's sort does.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    return order;
}

// Holds the whole track in memory; write_bedgraph is the way to avoid that for a large genome.
std::string bedgraph_text(const scanned_genome& g) {
    std::string out;
    write_bedgraph(g, [&](std::string_view text) { out += text; });
    return out;
}

std::string bed_text(const scanned_genome& g) {
    std::string out;
    for (const std::size_t i : sorted_regions(g))
        append_bed(out, g.names[g.regions[i].chromosome], g.regions[i]);
    return out;
}

std::string narrowpeak_text(const scanned_genome& g) {
    std::string out;
    for (const std::size_t i : sorted_regions(g))
        append_narrowpeak(out, g.names[g.regions[i].chromosome], g.regions[i]);
    return out;
}

// Lists every chromosome of the scan, those without a window or a region included.
std::string sizes_text(const scanned_genome& g) {
    std::string out;
    for (const std::size_t c : sorted_order(g.names)) {
        out += g.names[c];
        out += '\t';
        append_number(out, g.lengths[c]);
        out += '\n';
    }
    return out;
}

// The order is that of the first four output files of run_scan; the JSON description is not among
// them.
std::array<std::string, 4> scan_file_texts(const scanned_genome& g) {
    return {bedgraph_text(g), bed_text(g), narrowpeak_text(g), sizes_text(g)};
}

std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // The unsigned copy matters in the default case: a byte of a multibyte character may be
        // negative as a char, would test as below 0x20 and be torn into a false escape.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (u < 0x20 || u == 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", u);
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Builds the object by hand, key by key. Since the region list may be left out, the sections
// around it write their separating comma before themselves and not after. `chromosomes` and
// `chromosome_names` must be parallel, and `regions` may be null.
std::string scan_json(const scan_description& run) {
    scan_counts total;
    for (const auto& c : run.chromosomes) {
        total.length += c.length;
        total.windows_scored += c.windows_scored;
        total.windows_skipped += c.windows_skipped;
        total.regions += c.regions;
        total.bases_called += c.bases_called;
    }
    std::string out = "{\n";
    out += "  \"program\": \"tandrel\",\n  \"version\": " + json_string(run.version) + ",\n";
    out += "  \"command\": ";
    append_string_list(out, run.command);
    out += ",\n  \"species\": " + json_string(run.species) + ",\n  \"species_index\": ";
    append_number(out, static_cast<std::size_t>(run.species_index));
    out += ",\n  \"model\": " + json_string(run.model) + ",\n";
    out += "  \"model_summary\": " + json_string(run.model_summary) + ",\n";
    out += "  \"model_provenance\": ";
    append_string_list(out, run.model_provenance);
    out += ",\n";
    out += "  \"warning\": " + json_string(run.warning) + ",\n  \"window\": ";
    append_number(out, run.grid.width);
    out += ",\n  \"step\": ";
    append_number(out, run.grid.step);
    out += ",\n  \"threshold\": ";
    append_json_double(out, run.threshold);
    out += ",\n  \"min_distance\": ";
    append_number(out, run.min_distance);
    out += ",\n  \"started\": " + json_string(run.started) + ",\n  \"seconds\": ";
    append_json_double(out, run.seconds);
    out += ",\n  \"timing\": {";
    for (std::size_t i = 0; i < run.timing.size(); ++i) {
        if (i) out += ", ";
        out += json_string(run.timing[i].first) + ": ";
        append_json_double(out, run.timing[i].second);
    }
    out += "},\n  \"inputs\": ";
    append_string_list(out, run.inputs);
    out += ",\n  \"chromosomes\": [";
    for (std::size_t i = 0; i < run.chromosomes.size(); ++i) {
        out += i ? ",\n    {" : "\n    {";
        out += "\"name\": " + json_string(run.chromosome_names[i]) + ", ";
        append_counts(out, run.chromosomes[i]);
        out += '}';
    }
    // An empty list closes on the same line as it opened.
    out += run.chromosomes.empty() ? "],\n" : "\n  ],\n";
    out += "  \"chromosome_ends\": ";
    // Null says that the rule on chromosome ends was not applied; an empty list says it was, but
    // no record was treated as a chromosome.
    if (run.end_rule) {
        append_string_list(out, run.chromosome_ends);
    } else {
        out += "null";
    }
    // Regions are listed when the model says more of them than the BED does: an expected
    // precision, an ACS or an AT island.
    const bool listed = run.regions != nullptr &&
                        std::any_of(run.regions->begin(), run.regions->end(), [](const auto& g) {
                            return g.expected_precision >= 0.0 || g.acs_strand != 0 ||
                                   g.island_end > g.island_start || !g.top_features.empty();
                        });
    // Decided once for the whole list: when one region has features, each region gets the key,
    // with an empty array where it has none, and the unit of the contributions is stated after the
    // list.
    const bool explained =
        listed && std::any_of(run.regions->begin(), run.regions->end(),
                              [](const auto& g) { return !g.top_features.empty(); });
    if (listed) {
        // By rank; the precision is the share of the validation scan's regions with a peak
        // at least as high that lay on known origins.
        std::vector<const origin_region*> by_rank;
        // Sorts pointers, so the caller's regions keep their genome order and their strings are
        // not copied.
        for (const auto& g : *run.regions) by_rank.push_back(&g);
        std::sort(by_rank.begin(), by_rank.end(),
                  [](const auto* a, const auto* b) { return a->rank < b->rank; });
        out += ",\n  \"regions\": [";
        for (std::size_t i = 0; i < by_rank.size(); ++i) {
            const auto& g = *by_rank[i];
            out += i ? ",\n    {" : "\n    {";
            out += "\"rank\": ";
            append_number(out, static_cast<std::size_t>(g.rank));
            out += ", \"chrom\": " + json_string(run.chromosome_names.at(g.chromosome)) +
                   ", \"start\": ";
            append_number(out, g.start);
            out += ", \"end\": ";
            append_number(out, g.end);
            out += ", \"peak\": ";
            append_json_double(out, g.peak_probability);
            // The optional keys of a region are left out when their value was not sought or not
            // found, so a reader has to test for the key.
            if (g.expected_precision >= 0.0) {
                out += ", \"expected_precision\": ";
                append_json_double(out, g.expected_precision);
            }
            if (g.island_end > g.island_start) {
                out += ", \"island_start\": ";
                append_number(out, g.island_start);
                out += ", \"island_end\": ";
                append_number(out, g.island_end);
            }
            if (g.acs_strand != 0) {
                out += ", \"acs_start\": ";
                append_number(out, g.acs_start);
                out += ", \"acs_end\": ";
                append_number(out, g.acs_end);
                out += g.acs_strand > 0 ? ", \"acs_strand\": \"+\"" : ", \"acs_strand\": \"-\"";
            }
            if (explained) {
                out += ", \"top_features\": [";
                for (std::size_t k = 0; k < g.top_features.size(); ++k) {
                    out += k ? ", {\"name\": " : "{\"name\": ";
                    out += json_string(g.top_features[k].first) + ", \"contribution\": ";
                    append_json_double(out, g.top_features[k].second);
                    out += '}';
                }
                out += ']';
            }
            out += '}';
        }
        out += by_rank.empty() ? "]" : "\n  ]";
        if (explained) {
            out += ",\n  \"top_feature_contributions\": " + json_string(run.contribution_units);
        }
    }
    out += ",\n  \"totals\": {";
    append_counts(out, total);
    out += ", \"genome_length\": ";
    append_number(out, total.length);
    out += ", \"share_called\": ";
    // A fraction, not a percentage: 250 bases called of 1000 give 0.25. A genome of length zero
    // gives 0 rather than a division by zero.
    append_json_double(out, total.length ? static_cast<double>(total.bases_called) /
                                               static_cast<double>(total.length)
                                         : 0.0);
    out += "}\n}\n";
    return out;
}

}  // namespace tandrel::scan
