// The origin map of a finished genome scan, read from its files and written as one page.
#include "report/origin_map.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/atomic_file.hpp"
#include "base/command_failure.hpp"
#include "base/install_paths.hpp"
#include "report/report_page.hpp"

namespace fs = std::filesystem;

namespace tandrel::report {

namespace {

// The scan's file names are PREFIX.bed, PREFIX.narrowPeak, PREFIX.bedgraph, PREFIX.sizes and
// PREFIX.json; any of them given whole names the same scan.
std::string scan_prefix(std::string given) {
    for (const char* suffix : {".bedgraph", ".bed", ".narrowPeak", ".sizes", ".json", ".html"}) {
        const std::string s = suffix;
        if (given.size() > s.size() && given.ends_with(s))
            return given.substr(0, given.size() - s.size());
    }
    return given;
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in || in.bad()) {
        throw command_failure(exit_bad_input,
                              "the genome viewer's file " + file.string() +
                                  " cannot be read; reinstall tandrel, or rebuild it with npm "
                                  "available (tools/install_deps.sh)");
    }
    return text.str();
}

}  // namespace

fs::path viewer_folder() {
    // <prefix>/bin/tandrel finds <prefix>/share/tandrel/igv, installed or in the build tree;
    // when it is missing, reading its files names the place.
    const found_path viewer = find_genome_viewer(program_folder());
    return viewer || viewer.tried.empty() ? viewer.path : viewer.tried.front();
}

fs::path write_origin_map(const std::string& prefix, const std::string& known_file,
                          const std::string& output, const std::function<void()>& check) {
    const auto checkpoint = [&] {
        if (check) check();
    };
    const std::string base = scan_prefix(prefix);
    const fs::path target = output.empty() ? fs::path(base + ".html") : fs::path(output);
    const std::string replaced = input_replaced_by(
        target,
        {base + ".json", base + ".bedgraph", base + ".bed", base + ".narrowPeak", known_file});
    if (!replaced.empty()) {
        throw command_failure(exit_usage, "the output '" + target.string() +
                                              "' is an input file ('" + replaced +
                                              "'); choose another name");
    }
    report_inputs inputs;
    inputs.title = fs::path(base).filename().string();
    try {
        inputs.summary = read_scan_summary(base + ".json");
        inputs.track = read_score_track(base + ".bedgraph", inputs.summary);
        // The narrowPeak holds the peaks; a scan of an earlier version has them in its BED.
        const std::string peaks = base + ".narrowPeak";
        std::error_code ec;
        inputs.regions =
            read_called_regions(fs::exists(peaks, ec) ? peaks : base + ".bed", inputs.summary);
        if (!known_file.empty()) inputs.known = read_known_origins(known_file, inputs.summary);
    } catch (const report_error& e) {
        throw command_failure(exit_bad_input, e.what());
    }

    checkpoint();
    const fs::path folder = viewer_folder();
    viewer_script viewer;
    viewer.code = read_all(folder / "igv.min.js");
    viewer.licence = read_all(folder / "LICENSE");
    try {
        viewer.version = nlohmann::json::parse(read_all(folder / "package.json")).at("version");
    } catch (const nlohmann::json::exception&) {
        throw command_failure(exit_bad_input, (folder / "package.json").string() +
                                                  " does not name the genome viewer's version");
    }
    checkpoint();
    std::string page = report_html(inputs, viewer);
    checkpoint();
    try {
        write_file_atomically(target, page, true);
    } catch (const file_error& e) {
        throw command_failure(exit_bad_input, e.what());
    }
    return target;
}

}  // namespace tandrel::report
