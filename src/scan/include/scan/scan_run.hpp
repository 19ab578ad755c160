#pragma once
/// A whole genome scan as `tandrel scan` runs it: the model chosen, every window of every
/// chromosome scored, regions called and ranked, the bedGraph track, the BED and narrowPeak
/// regions, the chromosome sizes and the JSON description written (each under a temporary
/// name until complete; with the prefix "-" only the narrowPeak, to `standard_output`), the
/// origin map when asked for, and the summary on standard error.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/worker_pool.hpp"

namespace tandrel::scan {

/// What a scan is asked to do, with the options already checked and resolved.
struct scan_request {
    int species = 2;
    std::vector<std::string> inputs;  ///< genome FASTA files; empty: standard input
    std::string prefix;      ///< output prefix; empty: from the first genome's name; "-": no file
    std::string package;     ///< the predictor module's folder (unused with model_file)
    std::string model;       ///< "sequence", "features" or "" (the species' best)
    std::string model_file;  ///< a sequence model file to score with, or ""
    std::size_t window = 300;
    std::size_t step = 50;
    std::optional<double> threshold;  ///< default: the model's own
    std::size_t min_distance = 1000;
    worker_pool* pool = nullptr;       ///< the threads to score with; null: the calling one alone
    bool quiet = false;                ///< no warning, note or summary on standard error
    bool no_ends = false;              ///< ignore the model's rule on windows near chromosome ends
    bool progress = false;             ///< a progress line on standard error (a terminal)
    bool report = false;               ///< also the origin map PREFIX.html
    std::string known;                 ///< BED file of known origins for the map (implies report)
    std::vector<std::string> command;  ///< the command as typed, for the run description
    /// Writes the narrowPeak text of a scan with prefix "-" (the command's standard output).
    std::function<void(const std::string&)> standard_output;
    /// Called with the prefix just before the files go in place; what it returns (a lock on
    /// the prefix's folder, say) is held until the files and the page are in place.
    std::function<std::shared_ptr<void>(const std::string&)> lock_outputs;
};

/// Runs the scan of `request`. `check_interrupt` is called between chromosomes and batches
/// of windows and may throw to stop the run (outputs not yet committed are then removed).
/// Throws command_failure naming the file, record or model at fault. Call on the main thread
/// (the predictor module's).
void run_scan(const scan_request& request, const std::function<void()>& check_interrupt);

/// The output prefix when none is given: the first genome's file name without its FASTA and
/// gzip extensions ("scan" for standard input). Pure.
std::string default_prefix(const std::vector<std::string>& inputs);

}  // namespace tandrel::scan
