#pragma once
/// Inputs and outputs shared by the commands: FASTA records from files or standard input,
/// and results to standard output or to a file written whole.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/atomic_file.hpp"
#include "features/fasta_reader.hpp"

namespace tandrel {
class gzip_writer;
}

namespace tandrel::cli {

/// Calls `visit(record, source)` for every record of every input, in order; an empty list or
/// the name "-" reads standard input. FASTA problems end the command with exit status 2.
void for_each_record(const std::vector<std::string>& inputs,
                     const std::function<void(fasta_record&, const std::string& source)>& visit);
/// As above, read by `dialect` (e.g. one that lets genome scans see N).
void for_each_record(const std::vector<std::string>& inputs, const fasta_dialect& dialect,
                     const std::function<void(fasta_record&, const std::string& source)>& visit);

/// Throws cli_failure (exit status 1) naming `output` when writing it would replace one of
/// `inputs` (see tandrel::input_replaced_by).
void refuse_replacing_inputs(const std::string& output, const std::vector<std::string>& inputs);

/// Standard output (empty path or "-") or a file that appears only once complete; gzip
/// when the path ends in ".gz". A reader of standard output that has gone (`| head`) ends
/// the command quietly with status 141, as a shell reports a command ended by SIGPIPE, after
/// the usual clean-up.
class output_sink {
  public:
    /// `inputs`: the command's input files; an output naming one of them is refused (exit
    /// status 1) rather than replacing the input.
    explicit output_sink(const std::string& path, const std::vector<std::string>& inputs = {});
    ~output_sink();
    /// Appends text; a write error ends the command with exit status 2.
    void write(std::string_view text);
    /// Finishes the output (renames the file into place, or flushes standard output).
    void commit();

  private:
    void put(std::string_view bytes);
    std::unique_ptr<atomic_file> file_;
    std::unique_ptr<gzip_writer> gzip_;
};

/// The standard error message for a command's input error: "source: record 'name': why".
std::string record_message(const std::string& source, const std::string& name,
                           const std::string& why);

}  // namespace tandrel::cli
