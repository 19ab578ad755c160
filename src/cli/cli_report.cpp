// `tandrel report`: the origin map of a finished genome scan, one HTML page beside its files.
#include <CLI/CLI.hpp>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/python_tool.hpp"
#include "cli/report_page.hpp"
#include "cli/scan_report.hpp"
#include "engine/install_paths.hpp"
#include "features/atomic_file.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

// The scan's file names are PREFIX.bed, PREFIX.bedgraph and PREFIX.json; any of them given
// whole names the same scan.
std::string scan_prefix(std::string given) {
    for (const char* suffix : {".bedgraph", ".bed", ".json", ".html"}) {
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
        throw cli_failure(exit_bad_input,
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
    const engine::found_path viewer = engine::find_genome_viewer(engine::program_folder());
    return viewer || viewer.tried.empty() ? viewer.path : viewer.tried.front();
}

void write_origin_map(const std::string& prefix, const std::string& known_file,
                      const std::string& output) {
    const std::string base = scan_prefix(prefix);
    const fs::path target = output.empty() ? fs::path(base + ".html") : fs::path(output);
    report_inputs inputs;
    inputs.title = fs::path(base).filename().string();
    try {
        inputs.summary = read_scan_summary(base + ".json");
        inputs.track = read_score_track(base + ".bedgraph", inputs.summary);
        inputs.regions = read_called_regions(base + ".bed", inputs.summary);
        if (!known_file.empty()) inputs.known = read_known_origins(known_file, inputs.summary);
    } catch (const report_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }

    const fs::path folder = viewer_folder();
    viewer_script viewer;
    viewer.code = read_all(folder / "igv.min.js");
    viewer.licence = read_all(folder / "LICENSE");
    try {
        viewer.version = nlohmann::json::parse(read_all(folder / "package.json")).at("version");
    } catch (const nlohmann::json::exception&) {
        throw cli_failure(exit_bad_input, (folder / "package.json").string() +
                                              " does not name the genome viewer's version");
    }
    try {
        write_file_atomically(target, report_html(inputs, viewer));
    } catch (const file_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
}

void add_report_command(CLI::App& app) {
    struct options {
        std::string prefix, known, output;
    };
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand(
        "report", "Write the origin map of a finished scan: one HTML page that opens offline");
    cmd->add_option("prefix", o->prefix,
                    "the scan's -o PREFIX (PREFIX.bed, PREFIX.bedgraph and PREFIX.json)")
        ->required();
    cmd->add_option("--known", o->known,
                    "BED file of known origins (name in column 4, status in column 5) to show "
                    "beside the calls");
    cmd->add_option("-o,--output", o->output, "the page to write (default: PREFIX.html)");
    cmd->callback([o] { write_origin_map(o->prefix, o->known, o->output); });
}

}  // namespace tandrel::cli
