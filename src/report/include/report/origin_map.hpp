#pragma once
/// The origin map of a genome scan, for `tandrel report` and for a scan that writes its page
/// itself once its BED, bedGraph and JSON files are complete.

#include <filesystem>
#include <functional>
#include <string>

namespace tandrel::report {

/// Writes the page of the scan whose files are PREFIX.narrowPeak (else PREFIX.bed as earlier
/// scans wrote it), PREFIX.bedgraph and PREFIX.json to
/// `output` (default PREFIX.html), under a temporary name until complete. `known_file` is a
/// BED file of known origins, or empty. Throws command_failure (exit status 2) naming the file and
/// record at fault, exit status 1 when `output` is one of those files. `check`, when given,
/// is called between the phases (read, render, write) and may throw to end the work (an
/// interrupt): nothing is written then. Returns the page's path. Not thread-safe (reads and
/// writes files).
std::filesystem::path write_origin_map(const std::string& prefix, const std::string& known_file,
                                       const std::string& output,
                                       const std::function<void()>& check = {});

/// The folder holding igv.js (igv.min.js, LICENSE, package.json): share/tandrel/igv beside the
/// program's bin folder, for an installed program and for the build tree alike.
std::filesystem::path viewer_folder();

}  // namespace tandrel::report
