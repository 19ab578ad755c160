// `tandrel report`: the origin map of a finished genome scan, one HTML page beside its files.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

#include "cli/commands.hpp"
#include "cli/interrupt_guard.hpp"
#include "report/origin_map.hpp"

namespace tandrel::cli {

void add_report_command(CLI::App& app) {
    struct options {
        std::string prefix, known, output;
        bool quiet = false;
    };
    auto o = std::make_shared<options>();
    auto* cmd = app.add_subcommand(
        "report", "Write the origin map of a finished scan: one HTML page that opens offline");
    cmd->add_option("prefix", o->prefix,
                    "the scan's -o PREFIX (PREFIX.narrowPeak or PREFIX.bed, PREFIX.bedgraph and "
                    "PREFIX.json), or one of those files")
        ->required();
    cmd->add_option("--known", o->known,
                    "BED file of known origins (name in column 4, status in column 5) to show "
                    "beside the calls");
    cmd->add_option("-o,--output", o->output, "the page to write (default: PREFIX.html)");
    cmd->add_flag("-q,--quiet", o->quiet, "no line saying where the page went");
    // A signal ends the work before the page is written, never after it.
    cmd->callback([o] {
        interrupt_guard::note_output_file();
        const auto page =
            report::write_origin_map(o->prefix, o->known, o->output, interrupt_guard::check);
        // Where the page went, on standard error as the scan says it.
        if (!o->quiet) std::fprintf(stderr, "tandrel: origin map %s\n", page.c_str());
    });
}

}  // namespace tandrel::cli
