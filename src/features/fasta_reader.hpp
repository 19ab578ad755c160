#pragma once
/// FASTA reading for the command line and the training tools: plain or gzip-compressed
/// files, or standard input.
///
/// Rules: '>' starts a header line and the whole rest of that line is the record's name;
/// the sequence lines that follow are joined; lines end in LF or CR LF; blank lines are
/// skipped; lower-case bases read as upper case. Every other character in a sequence (N,
/// IUPAC codes, digits, spaces) is an error naming the file, the record and the 1-based
/// position, as is text before the first header, a record shorter than the minimum
/// length, and an input without any record.

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tandrel {

/// Bad FASTA input; what() reads like "input.fa: record 'chr7_12': illegal character 'N'
/// at position 1234".
class fasta_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// One record: its name (the header line after '>') and its upper-case A/C/G/T sequence.
struct fasta_record {
    std::string name;
    std::string sequence;
};

/// Which letters a sequence may hold.
enum class fasta_letters {
    acgt,   ///< A, C, G and T only; any other letter is an error
    iupac,  ///< also N and the IUPAC ambiguity codes R Y S W K M B D H V (upper-cased), as
            ///< genome assemblies hold them; the caller decides what to do with them
};

/// Streams the records of one input, one at a time, so memory does not grow with the
/// number of records. Not thread-safe; one reader per input.
class fasta_reader {
  public:
    /// Opens `path` ("-" for standard input). `min_length` is the least accepted sequence
    /// length; `letters` the letters a sequence may hold. Throws fasta_error when the file
    /// cannot be opened.
    explicit fasta_reader(const std::string& path, std::size_t min_length = 55,
                          fasta_letters letters = fasta_letters::acgt);
    ~fasta_reader();
    fasta_reader(const fasta_reader&) = delete;
    fasta_reader& operator=(const fasta_reader&) = delete;

    /// The next record, or nothing at the end of the input. Throws fasta_error.
    std::optional<fasta_record> next();

    /// The name used in messages: the path, or "standard input".
    const std::string& display_name() const { return display_name_; }

  private:
    bool read_line(std::string& line);
    bool finish_line(std::string& line) const;
    [[noreturn]] void fail(const std::string& message) const;

    struct source;
    std::unique_ptr<source> in_;
    std::string display_name_;
    std::size_t min_length_;
    fasta_letters letters_;
    std::string pending_header_;
    bool have_pending_ = false;
    bool any_record_ = false;
    bool at_end_ = false;
    std::size_t line_number_ = 0;
};

/// Quotes a character for an error message: 'N', or an escape such as '\t' or '\x01'.
std::string describe_character(char c);

}  // namespace tandrel
