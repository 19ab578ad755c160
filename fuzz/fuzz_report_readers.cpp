// The readers of `tandrel report` on arbitrary scan files (PREFIX.json, .bedgraph, .bed and a
// known BED, split from the input at byte 0x01): each either refuses its file with
// report_error or gives intervals inside their chromosomes in the files' order; the
// overlaps of regions and known origins equal those of a pass over every pair; and the page
// made of whatever was read holds exactly its own four script blocks, whatever the names.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "report/report_page.hpp"

namespace fs = std::filesystem;
using namespace tandrel::report;

namespace {

// Aborting, rather than returning a failure, makes the fuzzer stop and keep the input that broke
// the property.
[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

// Made on the first call and reused for the life of the process, so parallel fuzzing processes
// don't overwrite each other's files. mkdtemp fills in the X's in place, hence the writable array.
const fs::path& folder() {
    static const fs::path path = [] {
        char name[] = "/tmp/fuzz-report-readers-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        return fs::path(name);
    }();
    return path;
}

// Truncation keeps the tail of a longer earlier input out of this one. The stream closes on
// return, so the bytes are in the file before a reader opens it.
void write(const fs::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::size_t count(std::string_view text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view parts[4];
    std::size_t at = 0;
    // The fourth part takes all that is left, further 0x01 bytes included, and absent parts are
    // empty: "a\x01b" gives "a", "b", "", "".
    for (int i = 0; i < 4; ++i) {
        const std::size_t end = i < 3 ? input.find('\x01', at) : std::string_view::npos;
        parts[i] = input.substr(std::min(at, input.size()),
                                end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? input.size() : end + 1;
    }
    const fs::path dir = folder();
    write(dir / "s.json", parts[0]);
    write(dir / "s.bedgraph", parts[1]);
    write(dir / "s.bed", parts[2]);
    write(dir / "known.bed", parts[3]);
    report_inputs in;
    // The other readers take the summary, so without one the run ends here; their own refusals
    // below don't end it.
    try {
        in.summary = read_scan_summary(dir / "s.json");
    } catch (const report_error&) {
        return 0;
    }
    const auto& chromosomes = in.summary.chromosomes;
    if (chromosomes.empty()) broken("a summary without chromosomes");
    try {
        in.track = read_score_track(dir / "s.bedgraph", in.summary);
    } catch (const report_error&) {
        // One empty track per chromosome keeps the indexing by chromosome valid after a refusal.
        in.track.assign(chromosomes.size(), {});
    }
    for (std::size_t c = 0; c < in.track.size(); ++c) {
        // Restarts at 0 for each chromosome, which also catches a negative start. Touching
        // intervals pass: 0-10 may be followed by 10-20.
        std::int64_t end = 0;
        for (const auto& t : in.track[c]) {
            if (t.start < end || t.start >= t.end || t.end > chromosomes[c].length) {
                broken("track interval out of order or outside its chromosome");
            }
            if (t.value < 0 || t.value > 10000) broken("track value outside 0..1");
            end = t.end;
        }
    }
    try {
        in.regions = read_called_regions(dir / "s.bed", in.summary);
    } catch (const report_error&) {
    }
    for (std::size_t i = 0; i < in.regions.size(); ++i) {
        const auto& r = in.regions[i];
        // The order of the tests matters: the index is checked before it is used, and start < end
        // before the subtraction. For 100-150 the largest peak offset is 49.
        if (r.chromosome >= chromosomes.size() || r.start >= r.end ||
            r.end > chromosomes[r.chromosome].length || r.peak_offset >= r.end - r.start) {
            broken("region outside its chromosome");
        }
        // Equal starts are in order, and regions may overlap here.
        if (i > 0 &&
            (in.regions[i - 1].chromosome > r.chromosome ||
             (in.regions[i - 1].chromosome == r.chromosome && in.regions[i - 1].start > r.start))) {
            broken("regions out of order");
        }
    }
    try {
        in.known = read_known_origins(dir / "known.bed", in.summary);
    } catch (const report_error&) {
    }
    // Named, so that the reference below has something to bind to when no known origins were read.
    const std::vector<known_origin> none;
    const auto& known = in.known ? in.known->origins : none;
    const auto hits = known_overlaps(in.regions, known);
    for (std::size_t i = 0; i < in.regions.size(); ++i) {
        std::vector<std::size_t> every;
        for (std::size_t k = 0; k < known.size(); ++k) {
            // Half-open intervals: 10-20 and 20-30 only touch and don't overlap. Indices are
            // gathered in ascending order, and the comparison below demands that order of
            // known_overlaps too.
            if (known[k].chromosome == in.regions[i].chromosome &&
                known[k].start < in.regions[i].end && in.regions[i].start < known[k].end) {
                every.push_back(k);
            }
        }
        if (hits[i] != every) broken("overlaps differ from those of every pair");
    }
    // Title and viewer are fixed and free of script tags, so a surplus tag can only come from the
    // files' text.
    in.title = "s";
    const viewer_script viewer{"window.igv = {};", "1.0", "MIT"};
    std::string page;
    try {
        page = report_html(in, viewer);
    } catch (const report_error&) {
        return 0;  // data too large to compress
    }
    // Closing tags are counted apart, because a stray one would end a block early without adding
    // an opening tag.
    if (count(page, "<script") != 4 || count(page, "</script") != 4) {
        broken("the page holds a script block of the files' making");
    }
    return 0;
}
