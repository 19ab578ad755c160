/*
 * Reads FASTA records for the commands and writes their results. Records go one at a time from a
 * reader to the caller's visit function, and reader errors become cli_failure. Output text passes
 * through an optional gzip stage, then put sends the bytes to a file or to standard output. The
 * caller must end with commit, which drains the compressor before it finishes the destination.
 */
#include "cli/input_files.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <csignal>
#include <filesystem>
#include <system_error>

#include "cli/commands.hpp"
#include "base/gzip_writer.hpp"
#include "cli/interrupt_guard.hpp"
#include "base/message_text.hpp"

namespace tandrel::cli {

void for_each_record(const std::vector<std::string>& inputs,
                     const std::function<void(fasta_record&, const std::string&)>& visit) {
    for_each_record(inputs, command_line_dialect(), visit);
}

void for_each_record(const std::vector<std::string>& inputs, const fasta_dialect& dialect,
                     const std::function<void(fasta_record&, const std::string&)>& visit) {
    const std::vector<std::string> stdin_only{"-"};
    const auto& sources = inputs.empty() ? stdin_only : inputs;
    try {
        for (const auto& path : sources) {
            fasta_reader reader(path, dialect);
            while (auto record = reader.next()) {
                interrupt_guard::check();  // between records, so that Ctrl-C ends long runs
                // The record is passed as a mutable reference to this loop's own copy, which is
                // gone at the next turn, so visit may change or move from it but must not keep its
                // address.
                visit(*record, reader.display_name());
            }
        }
    } catch (const fasta_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    } catch (const file_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
}

namespace {
bool ends_with(const std::string& s, std::string_view tail) {
    // The size test comes first because the subtraction is unsigned: for "a" and ".gz", 1 - 3
    // would wrap to a huge position and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Call this directly after the failed stdio call, while errno still holds its cause. The empty
// message makes main print nothing and just return the status.
[[noreturn]] void stdout_failed() {
    // The reader went away: nothing more to say to anyone, end as peers do.
    if (errno == EPIPE) throw cli_failure(exit_closed_pipe, "");
    throw cli_failure(exit_bad_input,
                      std::string("cannot write to standard output: ") + std::strerror(errno));
}
}  // namespace

void refuse_replacing_inputs(const std::string& output, const std::vector<std::string>& inputs) {
    const std::string input = input_replaced_by(output, inputs);
    if (!input.empty()) {
        throw cli_failure(exit_usage,
                          "the output '" + message_text(output) + "' is an input file" +
                              (input == output ? "" : " ('" + message_text(input) + "')") +
                              "; choose another name");
    }
}

output_sink::output_sink(const std::string& path, const std::vector<std::string>& inputs) {
    // Only the name decides on compression, so standard output, given as "" or "-", always gets
    // plain text.
    if (ends_with(path, ".gz")) gzip_ = std::make_unique<gzip_writer>();
    if (path.empty() || path == "-") {
        // A closed pipe shows as EPIPE on the next write instead of killing the process
        // before its temporary files are removed.
        std::signal(SIGPIPE, SIG_IGN);
        return;
    }
    // Checked before the output file is created, so that a refused name leaves the input
    // untouched.
    refuse_replacing_inputs(path, inputs);
    try {
        file_ = std::make_unique<atomic_file>(path, true);
    } catch (const file_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
    interrupt_guard::note_output_file();
}

output_sink::~output_sink() = default;

void output_sink::write(std::string_view text) {
    // The compressor may hold text back and return no bytes yet; put ignores an empty piece.
    if (gzip_) return put(gzip_->add(text));
    put(text);
}

void output_sink::put(std::string_view bytes) {
    if (bytes.empty()) return;
    if (file_) {
        try {
            file_->write(bytes);
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
        return;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) stdout_failed();
}

void output_sink::commit() {
    if (gzip_) {
        // The compressor's last bytes must go out before the file is renamed into place or the
        // stream flushed, or the gzip data would be cut short.
        put(gzip_->finish());
        gzip_.reset();
    }
    if (file_) {
        try {
            file_->commit();
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
        return;
    }
    // fwrite may only have filled the stdio buffer, so a full disk or closed pipe can first show
    // here.
    if (std::fflush(stdout) != 0) stdout_failed();
}

std::string record_message(const std::string& source, const std::string& name,
                           const std::string& why) {
    return message_text(source) + ": record '" + message_text(name) + "': " + why;
}

}  // namespace tandrel::cli
