// `tandrel report`: the origin map of a finished genome scan, one HTML page beside its files.
#include <CLI/CLI.hpp>

#include <memory>

#include "cli/commands.hpp"
#include "cli/interrupt_guard.hpp"
#include "report/origin_map.hpp"

namespace tandrel::cli {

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
    // A signal ends the work before the page is written, never after it.
    cmd->callback([o] {
        interrupt_guard::note_output_file();
        report::write_origin_map(o->prefix, o->known, o->output, interrupt_guard::check);
    });
}

}  // namespace tandrel::cli
