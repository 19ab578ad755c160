/*
 * Vets a scan's output prefix, then keeps concurrent scans from mixing their files.
 * check_scan_outputs throws at the first problem it meets, in this order: a prefix that names a
 * folder, an output that would replace an input, a foreign PREFIX.json, a malformed known BED.
 * prefix_lock works apart from these checks and holds its lock for the object's lifetime, so it
 * has to stay in scope until the last file is in place.
 */
#include "cli/scan_outputs.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "base/message_text.hpp"
#include "cli/commands.hpp"
#include "cli/input_files.hpp"
#include "cli/interrupt_guard.hpp"
#include "report/report_page.hpp"
#include "scan/scan_output.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

// Whether `file` holds what a scan writes as PREFIX.json; a file too large for a summary is
// not one. Its own earlier summary may be replaced, anything else is someone's data.
bool is_scan_summary(const fs::path& file) {
    // A size that cannot be read counts as "not a summary", so the caller refuses to overwrite.
    // The limit is 64 MiB, tested before the whole file is loaded into memory.
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > (64u << 20)) return false;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // With exceptions switched off, malformed JSON gives a discarded value, which fails
    // is_object() below.
    const auto doc = nlohmann::json::parse(text.str(), nullptr, false);
    return doc.is_object() && doc.value("program", "") == "tandrel" && doc.contains("chromosomes");
}

}  // namespace

void check_scan_outputs(const std::string& prefix, const std::vector<std::string>& inputs,
                        const std::string& known, bool map) {
    std::error_code ec;
    // "out/" is caught by its last character, "out/.." by its file name, and plain "out" only when
    // such a folder exists.
    if (prefix == "-") {  // standard output only
    } else if (prefix.empty() || prefix.back() == '/' || fs::path(prefix).filename() == "." ||
               fs::path(prefix).filename() == ".." || fs::is_directory(prefix, ec)) {
        throw cli_failure(exit_usage, "the output prefix '" + message_text(prefix) +
                                          "' names a folder; give a file name prefix such as '" +
                                          message_text((fs::path(prefix) / "scan").string()) + "'");
    }
    if (prefix != "-") {
        std::vector<std::string> outputs;
        for (const char* suffix : scan::scan_file_suffixes) outputs.push_back(prefix + suffix);
        if (map) outputs.push_back(prefix + ".html");
        for (const auto& output : outputs) refuse_replacing_inputs(output, inputs);
        const fs::path summary = prefix + ".json";
        if (fs::exists(summary, ec) && !is_scan_summary(summary)) {
            throw cli_failure(exit_usage, "'" + message_text(summary.string()) +
                                              "' exists and is not a scan's summary (a model "
                                              "file?); choose another prefix with -o");
        }
    }
    if (!known.empty()) {
        // Its format now; its chromosomes once the genome has been read.
        try {
            report::read_known_origins(known, report::scan_summary{});
        } catch (const report::report_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
    }
}

prefix_lock::prefix_lock(const std::string& prefix) {
    // The prefix "run1" has no parent, so "." is locked. "out/run1" and "out/run2" both lock "out"
    // and so wait for each other.
    fs::path folder = fs::path(prefix).parent_path();
    if (folder.empty()) folder = ".";
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // A signal makes flock fail with EINTR; the lock is tried again unless check() throws.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) break;  // no locks here: go on as before
        interrupt_guard::check();
    }
}

prefix_lock::~prefix_lock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
}

}  // namespace tandrel::cli
