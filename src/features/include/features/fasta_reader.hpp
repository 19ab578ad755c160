#pragma once
/// FASTA reading: one reader for every place that takes FASTA text, with a dialect that says
/// how lines end, where a record starts and which letters a sequence may hold.
///
/// The dialects (docs/fasta_dialects.md tabulates every case on which they differ):
/// - `command_line_dialect`: '>' at the start of a line starts a header and the whole rest of
///   that line is the record's name; the sequence lines that follow are joined; lines end in
///   LF or CR LF; blank lines are skipped; lower-case bases read as upper case. Every other
///   character in a sequence (N, IUPAC codes, digits, spaces, a '>' inside a line) is an error
///   naming the file, the record and the 1-based position, as is text before the first
///   header, a NUL byte, a record shorter than the minimum length, and an input without any
///   record. Input is plain or gzip (several members are read one after the other; anything
///   but zero padding after the last member is an error).
/// - `genome_dialect`: as the command line, except that N and the IUPAC ambiguity codes are
///   letters of the sequence (upper-cased) and any length of one base or more is accepted.
///   For genomes, whose assemblies hold runs of N.
/// - `window_dialect`: the input box of the window. The text is split at every '>', wherever
///   it stands; the piece before the first '>' is ignored; a record's first line is its name
///   and its other lines, joined with nothing between them, its sequence. Only the given
///   newline ends a line (so a lone CR or LF is a character of the sequence); one to
///   `max_records` records; the sequence is tested for its length first, then for letters
///   other than upper-case A, T, C, G. Lengths are counted in UTF-16 code units of a text
///   given in the byte form of `encode_utf16_units`.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/domain.hpp"

namespace tandrel {

/// The least sequence length that the command line and the window accept: shorter windows
/// leave the deepest correlation tiers with too few position pairs to mean anything.
inline constexpr std::size_t min_sequence_length = domain::min_sequence_length;

/// How a reader splits and checks its input (see the dialects above).
struct fasta_dialect {
    enum class line_end { lf_or_crlf, lf_only, crlf_only };
    enum class letters { acgt_any_case, acgt_iupac_any_case, acgt_upper_case };

    std::int64_t min_length = static_cast<std::int64_t>(min_sequence_length);
    std::size_t max_records = 0;  ///< 0: any number; else counted before any record is read
    line_end line_ends = line_end::lf_or_crlf;
    letters sequence_letters = letters::acgt_any_case;
    bool header_anywhere = false;    ///< a '>' anywhere starts a record, not only at a line start
    bool ignore_preamble = false;    ///< text before the first '>' is ignored, not an error
    bool length_first = false;       ///< the length is tested before the letters
    bool nul_is_binary = true;       ///< a NUL byte is "binary file?", not a sequence letter
    bool count_utf16_units = false;  ///< lengths in UTF-16 code units of `encode_utf16_units` text
};

/// The command line's rules (the default). `min_length` is the least sequence length.
fasta_dialect command_line_dialect(std::size_t min_length = min_sequence_length);
/// The command line's rules with N and IUPAC codes accepted and no minimum beyond one base.
fasta_dialect genome_dialect();
/// The window's rules: `newline` "\n" or "\r\n", at most `max_records` records.
fasta_dialect window_dialect(std::int64_t min_length, std::string_view newline,
                             std::size_t max_records = 5);

/// What went wrong, for callers that word their own messages (the window does).
enum class fasta_fault {
    cannot_open,
    read_error,  ///< I/O or gzip fault (truncated, corrupt, plain text after a member)
    no_record,   ///< no '>' at all
    too_many,    ///< more than `max_records` records
    preamble,    ///< text before the first header
    binary,      ///< a NUL byte
    too_short,   ///< a sequence shorter than the minimum (also: no line after the name)
    illegal,     ///< a character that is not a letter of the sequence
    too_long,    ///< a record that does not fit in memory
};

/// One record: its name (the header line after '>') and its sequence, upper-case in the
/// command-line and genome dialects, as typed in the window's.
struct fasta_record {
    std::string name;
    std::string sequence;
    bool has_sequence_lines = true;  ///< false when the record ended on its name line
};

/// Bad FASTA input; what() reads like "input.fa: record 'chr7_12': illegal character 'N'
/// at position 1234". The fields say the same for callers that word it otherwise.
class fasta_error : public std::runtime_error {
  public:
    explicit fasta_error(const std::string& message, fasta_fault fault = fasta_fault::read_error)
        : std::runtime_error(message), fault_(fault) {}
    fasta_fault fault() const { return fault_; }
    /// The record at fault (name and sequence as far as read), when the fault is in a record.
    const std::optional<fasta_record>& record() const { return record_; }
    /// 0-based byte offset in the record's sequence of the illegal character.
    std::size_t offset() const { return offset_; }
    /// Number of records: how many records the input holds (too_many, window dialect) or
    /// the 1-based number of the record at fault.
    std::size_t count() const { return count_; }

  private:
    friend class fasta_reader;
    fasta_fault fault_;
    std::optional<fasta_record> record_;
    std::size_t offset_ = 0;
    std::size_t count_ = 0;
};

/// A piece of one input that holds whole records, cut by `fasta_block_reader`.
struct fasta_text_block {
    std::string text;                ///< the piece's bytes as read (inflated, if gzip)
    std::size_t lines_before = 0;    ///< lines of the input before it
    std::size_t records_before = 0;  ///< records of the input before it
    std::size_t records = 0;         ///< header lines in it
};

/// A signal that interrupts a blocked read (Ctrl-C while standard input waits): when `stop`
/// (async-signal-safe, e.g. a signal flag) then says yes, the read ends with a fasta_error
/// instead of being retried, so the program can end in order. Null (the default) retries.
/// Set it before reading; not thread-safe.
void set_read_interrupt_check(bool (*stop)());

/// Streams the records of one input, one at a time, so memory does not grow with the
/// number of records. Not thread-safe; one reader per input.
class fasta_reader {
  public:
    /// Opens `path` ("-" for standard input), plain or gzip. `min_length` is the least
    /// accepted sequence length. Throws fasta_error when the file cannot be opened.
    explicit fasta_reader(const std::string& path, std::size_t min_length = min_sequence_length);
    /// Opens `path` with another dialect (one without `max_records`).
    fasta_reader(const std::string& path, const fasta_dialect& dialect);
    /// Reads `text` held in memory (not gzip); `display_name` is used in messages.
    static fasta_reader from_text(std::string text, const fasta_dialect& dialect,
                                  std::string display_name = "text");
    /// Reads a piece of an input cut by `fasta_block_reader` (with the same dialect), as a
    /// reader of the whole input would have read it there: the same records, and messages
    /// with the same line and record numbers. `block` must outlive the reader.
    static fasta_reader from_block(const fasta_text_block& block, const fasta_dialect& dialect,
                                   std::string display_name);
    ~fasta_reader();
    fasta_reader(fasta_reader&&) noexcept;
    fasta_reader(const fasta_reader&) = delete;
    fasta_reader& operator=(const fasta_reader&) = delete;

    /// The next record, or nothing at the end of the input. Throws fasta_error.
    std::optional<fasta_record> next();

    /// Reading a record in pieces, for sequences too long to hold whole (a chromosome):
    /// `next_header` starts the next record and gives its name (and `has_sequence_lines`)
    /// with an empty sequence, or nothing at the end of the input; `next_piece` then gives
    /// up to `max_letters` more letters of its sequence, checked and upper-cased as `next`
    /// checks them, and false once the record has no more. The record's length is checked
    /// when its end is reached. Positions in messages count from the record's first letter.
    /// A record not read to its end is read (and checked) by the next `next_header`. Only
    /// for dialects where a header starts a line and letters are checked before the length;
    /// use either `next` or these two on one reader. Throws fasta_error.
    std::optional<fasta_record> next_header();
    /// See `next_header`. `piece` is cleared first.
    bool next_piece(std::string& piece, std::size_t max_letters);
    /// Letters of the current record handed out by `next_piece` so far.
    std::size_t letters_read() const { return record_letters_; }

    /// The name used in messages: the path, or "standard input".
    const std::string& display_name() const { return display_name_; }

    /// Number of records the input holds, when the dialect counts them first; else 0.
    std::size_t record_count() const { return record_count_; }

    struct source;

  private:
    fasta_reader(std::unique_ptr<source> in, std::string display_name, const fasta_dialect& d);
    bool read_physical_line(std::string& line, bool& ended_by_lf);
    bool read_line();
    bool take_sequence_line(fasta_record& rec);
    void check_letters(fasta_record& rec, std::size_t from);
    void finish_record(fasta_record& rec);
    bool find_header();
    void append_letters(std::string& piece, std::string_view bytes);
    void end_piece_record(std::string& piece);
    [[noreturn]] void fail(const std::string& message, fasta_fault fault) const;
    [[noreturn]] void fail_record(fasta_record& rec, const std::string& message, fasta_fault fault,
                                  std::size_t offset = 0) const;
    [[noreturn]] void fail_too_long(fasta_record& rec, std::size_t letters_read) const;

    std::unique_ptr<source> in_;
    std::string display_name_;
    fasta_dialect dialect_;
    std::string_view chunk_;   // unread bytes of the source's current chunk
    std::string line_;         // the current logical line
    std::size_t cursor_ = 0;   // where reading of line_ goes on
    bool have_line_ = false;   // line_[cursor_..] is still to be read
    bool line_ended_ = false;  // line_ was ended by a newline (not by the end of input)
    bool at_header_ = false;   // line_[cursor_..] starts a record's name
    bool any_record_ = false;
    bool at_end_ = false;
    std::size_t line_number_ = 0;  // physical lines read
    std::size_t record_number_ = 0;
    std::size_t record_count_ = 0;
    std::size_t last_length_ = 0;  // letters of the record read before
    static constexpr std::size_t max_reserved_letters = std::size_t{1} << 16;
    // Reading in pieces.
    bool in_record_ = false;      // a record's letters are still to be read
    bool at_line_start_ = false;  // the next byte starts a line of the record
    bool pending_cr_ = false;     // a CR that ends a line if an LF follows, held back
    std::string record_name_;
    std::size_t record_letters_ = 0;
};

/// Cuts one input (a path, "-" for standard input, plain or gzip) into pieces of whole
/// records on the calling thread, so that other threads can read the pieces side by side
/// with `fasta_reader::from_block`. A piece ends where a line that starts with '>' begins,
/// so only for dialects whose headers start a line; the cutting only looks for those, so it
/// costs a small fraction of reading. Not thread-safe.
class fasta_block_reader {
  public:
    /// Opens `path`; throws fasta_error when it cannot be opened.
    fasta_block_reader(const std::string& path, const fasta_dialect& dialect);
    ~fasta_block_reader();
    fasta_block_reader(fasta_block_reader&&) noexcept;
    fasta_block_reader(const fasta_block_reader&) = delete;
    fasta_block_reader& operator=(const fasta_block_reader&) = delete;

    /// The next piece into `block` (its buffer is reused): whole records, at most
    /// `max_records` of them and no more than it takes to reach `bytes` (at least one
    /// record, however long; a piece ends only before a header line that lies whole in the
    /// bytes read so far and holds no NUL, so now and then one holds more); false at the end. The
    /// first piece is given even for an empty input, whose reader then says so. A read or gzip
    /// fault is thrown after the whole records before it have been given, as `fasta_reader::next`
    /// would throw it.
    bool next(fasta_text_block& block, std::size_t bytes, std::size_t max_records);

    /// The name used in messages: the path, or "standard input".
    const std::string& display_name() const { return display_name_; }

  private:
    void take(fasta_text_block& block);
    std::exception_ptr too_long(const std::string& text) const;
    bool give_before_fault(fasta_text_block& block, std::exception_ptr fault);
    static bool may_end_before(std::string_view from);
    std::unique_ptr<fasta_reader::source> in_;
    std::string display_name_;
    std::string_view pending_;  // bytes of the source's last chunk not yet in a piece
    std::size_t lines_ = 0;
    std::size_t records_ = 0;
    bool started_ = false;
    bool at_end_ = false;
    std::exception_ptr fault_;  // thrown by the next call
};

/// Quotes a character for an error message: 'N', or an escape such as '\t' or '\x01'.
std::string describe_character(char c);

/// The first word of a record name (up to a space or tab): the chromosome of a genome's
/// record, as BED files and genome browsers name it.
std::string_view record_first_word(std::string_view name);

/// UTF-16 text as bytes, each code unit in the one- to three-byte form that UTF-8 gives a
/// character of that value (a surrogate too, on its own), so that the byte reader can split
/// and check it and every code unit stays recoverable. Pure.
std::string encode_utf16_units(std::u16string_view text);
/// The inverse of `encode_utf16_units`. Pure.
std::u16string decode_utf16_units(std::string_view bytes);

}  // namespace tandrel
