#include "features/fasta_reader.hpp"
#include "base/message_text.hpp"
#include "features/genome_windows.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tandrel {

// The bytes of one input, in chunks: text in memory, or a file read plain or inflated.
struct fasta_reader::source {
    virtual ~source() = default;
    /// The next chunk of bytes, empty at the end. Throws fasta_error (read_error).
    virtual std::string_view next_chunk() = 0;
};

namespace {
bool (*read_interrupt_check)() = nullptr;
constexpr std::size_t read_buffer_size = std::size_t{1} << 17;
constexpr std::size_t inflate_buffer_size = std::size_t{1} << 16;

[[noreturn]] void read_failure(const std::string& display_name, const std::string& what) {
    throw fasta_error(display_name + ": " + what, fasta_fault::read_error);
}

// Text in memory, in one chunk: held elsewhere (a piece of an input) or, with
// `memory_source`, owned.
class view_source : public fasta_reader::source {
  public:
    explicit view_source(std::string_view text) : text_(text) {}
    std::string_view next_chunk() override {
        if (done_) return {};
        done_ = true;
        return text_;
    }

  private:
    std::string_view text_;
    bool done_ = false;
};

struct owned_text {
    std::string owned;
};

class memory_source final : private owned_text, public view_source {
  public:
    // The text is moved in before the view of it is made (base classes in order).
    explicit memory_source(std::string text) : owned_text{std::move(text)}, view_source(owned) {}
};

// A file descriptor read as it is, or inflated when it starts with the gzip magic bytes.
// Members follow one another (as `cat a.gz b.gz` makes them); after the last member only
// zero padding may follow: anything else, plain text above all, would otherwise be lost
// without a word.
class file_source final : public fasta_reader::source {
  public:
    file_source(int fd, std::string display_name)
        : fd_(fd), name_(std::move(display_name)), raw_(buffer_size(fd)) {}
    ~file_source() override {
        if (gzip_) inflateEnd(&zs_);
        ::close(fd_);
    }
    file_source(const file_source&) = delete;
    file_source& operator=(const file_source&) = delete;

    std::string_view next_chunk() override {
        if (!started_) {
            started_ = true;
            if (ensure(2) && is_magic()) start_gzip();
        }
        if (!gzip_) {
            if (raw_pos_ == raw_size_ && !ensure(1)) return {};
            const std::string_view chunk(raw_.data() + raw_pos_, raw_size_ - raw_pos_);
            raw_pos_ = raw_size_;
            return chunk;
        }
        return inflate_chunk();
    }

  private:
    // A small file gets a small buffer: reading many short files stays cheap.
    static std::size_t buffer_size(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            static_cast<std::uint64_t>(st.st_size) < read_buffer_size) {
            return std::max<std::size_t>(4096, static_cast<std::size_t>(st.st_size) + 1);
        }
        return read_buffer_size;
    }

    // At least `need` unread raw bytes, unless the file ends first.
    bool ensure(std::size_t need) {
        while (raw_size_ - raw_pos_ < need) {
            if (raw_eof_) return false;
            std::memmove(raw_.data(), raw_.data() + raw_pos_, raw_size_ - raw_pos_);
            raw_size_ -= raw_pos_;
            raw_pos_ = 0;
            if (read_interrupt_check) {
                // A signal that lands just before read() would not cut it short: wait for
                // bytes in slices, looking at the stop flag between them.
                if (read_interrupt_check()) {
                    errno = EINTR;
                    read_failure(name_, std::string("read error: ") + std::strerror(errno));
                }
                pollfd ready{fd_, POLLIN, 0};
                const int polled = ::poll(&ready, 1, 100);
                if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
            }
            const ssize_t n = ::read(fd_, raw_.data() + raw_size_, raw_.size() - raw_size_);
            if (n < 0 && errno == EINTR && !(read_interrupt_check && read_interrupt_check())) {
                continue;
            }
            if (n < 0) read_failure(name_, std::string("read error: ") + std::strerror(errno));
            if (n == 0) raw_eof_ = true;
            raw_size_ += static_cast<std::size_t>(n);
            raw_offset_ += static_cast<std::size_t>(n);
        }
        return true;
    }

    bool is_magic() const {
        return static_cast<unsigned char>(raw_[raw_pos_]) == 0x1f &&
               static_cast<unsigned char>(raw_[raw_pos_ + 1]) == 0x8b;
    }

    void start_gzip() {
        zs_ = z_stream{};
        if (inflateInit2(&zs_, 15 + 16) != Z_OK) read_failure(name_, "gzip: not enough memory");
        gzip_ = true;
        in_member_ = true;
        out_.resize(inflate_buffer_size);
    }

    // What follows a member's end: another member, possibly after zero padding (which gzip(1)
    // and Python's gzip skip too), or zero padding up to the end of the file. False at the end.
    bool next_member() {
        for (;;) {
            while (raw_pos_ < raw_size_ && raw_[raw_pos_] == 0) ++raw_pos_;
            if (!ensure(1)) return false;
            if (raw_[raw_pos_] != 0) break;
        }
        if (ensure(2) && is_magic()) {
            inflateReset(&zs_);
            in_member_ = true;
            return true;
        }
        const std::size_t at = raw_offset_ - (raw_size_ - raw_pos_);
        read_failure(name_, "gzip: the bytes from byte " + std::to_string(at) +
                                " on follow the compressed data but are not gzip (plain text "
                                "after a gzip file?)");
    }

    std::string_view inflate_chunk() {
        for (;;) {
            if (!in_member_) return {};
            if (raw_pos_ == raw_size_ && !ensure(1)) {
                read_failure(name_,
                             "gzip: the file ends inside the compressed data (truncated gzip "
                             "file?)");
            }
            zs_.next_in = reinterpret_cast<Bytef*>(raw_.data() + raw_pos_);
            zs_.avail_in = static_cast<uInt>(raw_size_ - raw_pos_);
            zs_.next_out = reinterpret_cast<Bytef*>(out_.data());
            zs_.avail_out = static_cast<uInt>(out_.size());
            const int ret = inflate(&zs_, Z_NO_FLUSH);
            raw_pos_ = raw_size_ - zs_.avail_in;
            const std::size_t produced = out_.size() - zs_.avail_out;
            if (ret == Z_STREAM_END) {
                in_member_ = false;
                next_member();
            } else if (ret != Z_OK && !(ret == Z_BUF_ERROR && zs_.avail_in == 0)) {
                read_failure(name_, std::string("gzip: corrupt data (") +
                                        (zs_.msg ? zs_.msg : "inflate failed") + ")");
            }
            if (produced > 0) return {out_.data(), produced};
        }
    }

    int fd_;
    std::string name_;
    std::vector<char> raw_;
    std::size_t raw_pos_ = 0;
    std::size_t raw_size_ = 0;
    std::size_t raw_offset_ = 0;  // raw bytes read so far
    bool raw_eof_ = false;
    bool started_ = false;
    bool gzip_ = false;
    bool in_member_ = false;
    z_stream zs_{};
    std::vector<char> out_;
};

unsigned char upper_base(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// N and the IUPAC ambiguity codes (upper case): R Y S W K M B D H V N.
bool is_iupac(unsigned char c) {
    switch (c) {
        case 'A':
        case 'C':
        case 'G':
        case 'T':
        case 'N':
        case 'R':
        case 'Y':
        case 'S':
        case 'W':
        case 'K':
        case 'M':
        case 'B':
        case 'D':
        case 'H':
        case 'V':
            return true;
        default:
            return false;
    }
}

std::int64_t sequence_length(const std::string& s, bool utf16_units) {
    if (!utf16_units) return static_cast<std::int64_t>(s.size());
    // Continuation bytes 10xxxxxx add nothing: one lead byte per code unit.
    std::int64_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}
}  // namespace

std::string describe_character(char c) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
        case '\t':
            return "'\\t'";
        case '\r':
            return "'\\r'";
        case '\n':
            return "'\\n'";
        case '\'':
            return "'\\''";
        default:
            break;
    }
    if (u < 0x20 || u >= 0x7f) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "'\\x%02x'", u);
        return buf;
    }
    return std::string("'") + c + "'";
}

std::string_view record_first_word(std::string_view name) {
    return name.substr(0, name.find_first_of(" \t"));
}

std::string encode_utf16_units(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char16_t u : text) {
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::u16string decode_utf16_units(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        const auto at = [&](std::size_t k) {
            return i + k < bytes.size() ? static_cast<unsigned>(bytes[i + k]) & 0x3Fu : 0u;
        };
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            i += 1;
        } else if (b < 0xE0) {
            out += static_cast<char16_t>(((b & 0x1Fu) << 6) | at(1));
            i += 2;
        } else {
            out += static_cast<char16_t>(((b & 0x0Fu) << 12) | (at(1) << 6) | at(2));
            i += 3;
        }
    }
    return out;
}

fasta_dialect command_line_dialect(std::size_t min_length) {
    fasta_dialect d;
    d.min_length = static_cast<std::int64_t>(min_length);
    return d;
}

fasta_dialect genome_dialect() {
    fasta_dialect d;
    d.min_length = 1;
    d.sequence_letters = fasta_dialect::letters::acgt_iupac_any_case;
    return d;
}

fasta_dialect window_dialect(std::int64_t min_length, std::string_view newline,
                             std::size_t max_records) {
    fasta_dialect d;
    d.min_length = min_length;
    d.max_records = max_records;
    d.line_ends =
        newline == "\r\n" ? fasta_dialect::line_end::crlf_only : fasta_dialect::line_end::lf_only;
    if (newline != "\n" && newline != "\r\n") {
        throw std::invalid_argument("the window's newline is LF or CR LF");
    }
    d.sequence_letters = fasta_dialect::letters::acgt_upper_case;
    d.header_anywhere = true;
    d.ignore_preamble = true;
    d.length_first = true;
    d.nul_is_binary = false;
    d.count_utf16_units = true;
    return d;
}

fasta_reader::fasta_reader(std::unique_ptr<source> in, std::string display_name,
                           const fasta_dialect& d)
    : in_(std::move(in)), display_name_(std::move(display_name)), dialect_(d) {}

namespace {
std::unique_ptr<fasta_reader::source> open_file(const std::string& path,
                                                const std::string& display_name) {
    const int fd = path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throw fasta_error(display_name + ": cannot open: " + std::strerror(errno),
                          fasta_fault::cannot_open);
    }
    return std::make_unique<file_source>(fd, display_name);
}
}  // namespace

fasta_reader::fasta_reader(const std::string& path, std::size_t min_length)
    : fasta_reader(path, command_line_dialect(min_length)) {}

fasta_reader::fasta_reader(const std::string& path, const fasta_dialect& d)
    : fasta_reader(nullptr, path == "-" ? "standard input" : path, d) {
    if (d.max_records != 0) {
        throw std::invalid_argument("a record limit needs the text in memory (from_text)");
    }
    in_ = open_file(path, display_name_);
}

fasta_reader fasta_reader::from_text(std::string text, const fasta_dialect& d,
                                     std::string display_name) {
    std::size_t count = 0;
    if (d.max_records != 0 && d.header_anywhere) {
        count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '>'));
    }
    fasta_reader r(std::make_unique<memory_source>(std::move(text)), std::move(display_name), d);
    r.record_count_ = count;
    if (d.max_records != 0 && d.header_anywhere) {
        if (count == 0)
            r.fail("no FASTA record found (a record starts with a '>' line)",
                   fasta_fault::no_record);
        if (count > d.max_records) {
            fasta_error e(r.display_name_ + ": " + std::to_string(count) +
                              " records, more than the " + std::to_string(d.max_records) +
                              " accepted",
                          fasta_fault::too_many);
            e.count_ = count;
            throw e;
        }
    }
    return r;
}

fasta_reader fasta_reader::from_block(const fasta_text_block& block, const fasta_dialect& d,
                                      std::string display_name) {
    fasta_reader r(std::make_unique<view_source>(block.text), std::move(display_name), d);
    r.line_number_ = block.lines_before;
    r.record_number_ = block.records_before;
    r.any_record_ = block.records_before > 0;
    return r;
}

fasta_block_reader::fasta_block_reader(const std::string& path, const fasta_dialect& d)
    : display_name_(path == "-" ? "standard input" : path) {
    if (d.header_anywhere || d.max_records != 0) {
        throw std::invalid_argument("pieces are cut where a line starts with '>'");
    }
    in_ = open_file(path, display_name_);
}
fasta_block_reader::~fasta_block_reader() = default;
fasta_block_reader::fasta_block_reader(fasta_block_reader&&) noexcept = default;

bool fasta_block_reader::next(fasta_text_block& block, std::size_t bytes, std::size_t max_records) {
    if (fault_) {
        at_end_ = true;
        std::rethrow_exception(std::exchange(fault_, nullptr));
    }
    if (at_end_ && pending_.empty() && started_) return false;
    started_ = true;
    std::string& text = block.text;
    text.clear();
    block.records = 0;
    for (;;) {
        if (pending_.empty()) {
            if (at_end_) break;
            try {
                pending_ = in_->next_chunk();
            } catch (...) {
                return give_before_fault(block, std::current_exception());
            }
            if (pending_.empty()) at_end_ = true;
            continue;
        }
        // Headers are the '>' that start a line (a rare byte: one a record, mostly). The
        // piece ends before the header that would pass `max_records`, or the first one at
        // `bytes` or later; it holds at least one record.
        std::size_t end = std::string_view::npos;
        for (std::size_t at = 0;;) {
            const void* gt = std::memchr(pending_.data() + at, '>', pending_.size() - at);
            if (gt == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const char*>(gt) - pending_.data());
            const bool line_start =
                at > 0 ? pending_[at - 1] == '\n' : text.empty() || text.back() == '\n';
            if (line_start) {
                if (block.records > 0 &&
                    (block.records >= max_records || text.size() + at >= bytes) &&
                    may_end_before(pending_.substr(at))) {
                    end = at;
                    break;
                }
                ++block.records;
            }
            ++at;
        }
        try {
            text.append(pending_.substr(0, end));
        } catch (const std::bad_alloc&) {
            return give_before_fault(block, too_long(text));
        } catch (const std::length_error&) {
            return give_before_fault(block, too_long(text));
        }
        if (end == std::string_view::npos) {
            pending_ = {};
        } else {
            pending_.remove_prefix(end);
            break;
        }
    }
    take(block);
    return true;
}

namespace {
// The newlines in `text`. The main thread counts every byte of the input this way, so it is
// done 16 bytes at a time (std::count widens each byte to a 64-bit sum: 7 ms a 30-MB input).
std::size_t count_newlines(std::string_view text) {
    std::size_t total = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    while (text.size() - i >= 16) {
        // Byte lanes count up to 255 matches before they are summed.
        const std::size_t blocks = std::min<std::size_t>((text.size() - i) / 16, 255);
        __m128i lanes = _mm_setzero_si128();
        for (std::size_t b = 0; b < blocks; ++b, i += 16) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(bytes, newline));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        total += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
#endif
    for (; i < text.size(); ++i) total += text[i] == '\n' ? 1 : 0;
    return total;
}
}  // namespace

std::exception_ptr fasta_block_reader::too_long(const std::string& text) const {
    const std::size_t lines = count_newlines(text);
    return std::make_exception_ptr(fasta_error(display_name_ + ": line " +
                                                   std::to_string(lines_ + lines + 1) +
                                                   ": too long to hold in memory",
                                               fasta_fault::too_long));
}

// The whole records read before a fault are given first, and the fault on the next call;
// the record it cut short is lost, as a reader of the whole input loses it.
bool fasta_block_reader::give_before_fault(fasta_text_block& block, std::exception_ptr fault) {
    at_end_ = true;
    pending_ = {};
    const std::string_view text = block.text;
    std::size_t last = text.size();
    do {
        last = last == 0 ? std::string_view::npos : text.rfind("\n>", last - 1);
    } while (last != std::string_view::npos && !may_end_before(text.substr(last + 1)));
    if (last == std::string_view::npos) std::rethrow_exception(fault);
    fault_ = std::move(fault);
    block.text.resize(last + 1);
    block.records = 0;  // counted again, up to the cut
    for (std::size_t at = 0; (at = block.text.find('>', at)) != std::string::npos; ++at) {
        if (at == 0 || block.text[at - 1] == '\n') ++block.records;
    }
    take(block);
    return true;
}

// A reader of the whole input ends a record once it has read the next header line, which
// it checks as it reads it: a piece may end before a header only when that line lies whole
// in `from` and has no NUL, so that the record's reader and the reader of the whole input
// see the same faults in the same order.
bool fasta_block_reader::may_end_before(std::string_view from) {
    const std::size_t line_end = from.find('\n');
    return line_end != std::string_view::npos &&
           from.substr(0, line_end).find('\0') == std::string_view::npos;
}

// Counts the piece's lines, and the lines and records of the input before it.
void fasta_block_reader::take(fasta_text_block& block) {
    block.lines_before = lines_;
    block.records_before = records_;
    lines_ += count_newlines(block.text);
    records_ += block.records;
}

fasta_reader::~fasta_reader() = default;
fasta_reader::fasta_reader(fasta_reader&&) noexcept = default;

void fasta_reader::fail(const std::string& message, fasta_fault fault) const {
    fasta_error e(display_name_ + ": " + message, fault);
    e.count_ = record_number_;
    throw e;
}

void fasta_reader::fail_record(fasta_record& rec, const std::string& message, fasta_fault fault,
                               std::size_t offset) const {
    fasta_error e(display_name_ + ": record '" + message_text(rec.name) + "': " + message, fault);
    e.count_ = record_number_;
    e.offset_ = offset;
    e.record_ = std::move(rec);
    throw e;
}

void fasta_reader::fail_too_long(fasta_record& rec, std::size_t letters_read) const {
    fail_record(
        rec,
        "sequence too long to hold in memory (" + std::to_string(letters_read) + " bases read)",
        fasta_fault::too_long);
}

// One line up to LF (the LF dropped), bytes taken as they are. False at the end of input.
bool fasta_reader::read_physical_line(std::string& line, bool& ended_by_lf) {
    line.clear();
    ended_by_lf = false;
    for (;;) {
        if (chunk_.empty()) {
            if (at_end_) break;
            chunk_ = in_->next_chunk();
            if (chunk_.empty()) {
                at_end_ = true;
                break;
            }
        }
        const void* nl = std::memchr(chunk_.data(), '\n', chunk_.size());
        const std::size_t take =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - chunk_.data())
               : chunk_.size();
        try {
            line.append(chunk_.data(), take);
        } catch (const std::bad_alloc&) {
            fail("line " + std::to_string(line_number_ + 1) + ": too long to hold in memory",
                 fasta_fault::too_long);
        } catch (const std::length_error&) {
            fail("line " + std::to_string(line_number_ + 1) + ": too long to hold in memory",
                 fasta_fault::too_long);
        }
        chunk_.remove_prefix(nl ? take + 1 : take);
        if (nl) {
            ended_by_lf = true;
            ++line_number_;
            return true;
        }
    }
    if (line.empty()) return false;
    ++line_number_;
    return true;
}

// The next logical line into line_, ended as the dialect says. False at the end of input.
bool fasta_reader::read_line() {
    using le = fasta_dialect::line_end;
    bool lf = false;
    if (!read_physical_line(line_, lf)) return false;
    if (dialect_.line_ends == le::crlf_only) {
        // Only CR LF ends a line; an LF without its CR is a character of the line.
        std::string more;
        while (lf && (line_.empty() || line_.back() != '\r')) {
            line_ += '\n';
            bool more_lf = false;
            if (!read_physical_line(more, more_lf)) {
                lf = false;
                break;
            }
            line_ += more;
            lf = more_lf;
        }
        if (lf) line_.pop_back();
    } else if (dialect_.line_ends == le::lf_or_crlf) {
        if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    }
    if (dialect_.nul_is_binary && line_.find('\0') != std::string::npos) {
        fail("line " + std::to_string(line_number_) + ": contains a NUL byte (binary file?)",
             fasta_fault::binary);
    }
    line_ended_ = lf;
    cursor_ = 0;
    have_line_ = true;
    return true;
}

namespace {
// Each byte mapped to its letter as a sequence of `letters` holds it, or to 0 when it is none.
const std::array<unsigned char, 256>& letter_map(fasta_dialect::letters letters) {
    using lt = fasta_dialect::letters;
    static const auto tables = [] {
        std::array<std::array<unsigned char, 256>, 3> t{};
        for (int c = 0; c < 256; ++c) {
            const auto u = static_cast<unsigned char>(c);
            const unsigned char up = upper_base(u);
            t[0][c] = is_acgt(static_cast<char>(up)) ? up : 0;
            t[1][c] = is_iupac(up) ? up : 0;
            t[2][c] = is_acgt(static_cast<char>(u)) ? u : 0;
        }
        return t;
    }();
    return tables[letters == lt::acgt_any_case ? 0 : letters == lt::acgt_iupac_any_case ? 1 : 2];
}
}  // namespace

namespace {
// The bytes of one line as letters of the sequence into `out`, in one pass without a branch per
// byte (the compiler makes vector code of the first two loops); false when any byte is no
// letter (what is in `out` is then of no use: the caller judges the line again, byte by byte).
bool map_line_letters(std::string_view in, char* out, fasta_dialect::letters letters) {
    using lt = fasta_dialect::letters;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    unsigned char bad = 0;
    if (letters == lt::acgt_any_case) {
        // Clearing bit 5 makes a, c, g, t upper case; of all bytes only these and A, C, G, T
        // then read as A, C, G or T.
        for (std::size_t i = 0; i < n; ++i) {
            const auto up = static_cast<unsigned char>(bytes[i] & 0xDF);
            bad |= static_cast<unsigned char>(up != 'A' && up != 'C' && up != 'G' && up != 'T');
            out[i] = static_cast<char>(up);
        }
    } else if (letters == lt::acgt_upper_case) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[i];
            bad |= static_cast<unsigned char>(c != 'A' && c != 'C' && c != 'G' && c != 'T');
            out[i] = static_cast<char>(c);
        }
    } else {
        const auto& map = letter_map(letters);
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = map[bytes[i]];
            bad |= static_cast<unsigned char>(c == 0);
            out[i] = static_cast<char>(c);
        }
    }
    return bad == 0;
}
}  // namespace

void fasta_reader::check_letters(fasta_record& rec, std::size_t from) {
    const auto& map = letter_map(dialect_.sequence_letters);
    std::string& s = rec.sequence;
    for (std::size_t i = from; i < s.size(); ++i) {
        const unsigned char c = map[static_cast<unsigned char>(s[i])];
        if (c == 0) {
            const char bad = s[i];
            fail_record(rec,
                        "illegal character " + describe_character(bad) + " at position " +
                            std::to_string(i + 1),
                        fasta_fault::illegal, i);
        }
        s[i] = static_cast<char>(c);
    }
}

void fasta_reader::finish_record(fasta_record& rec) {
    if (dialect_.length_first) {
        const std::int64_t n = sequence_length(rec.sequence, dialect_.count_utf16_units);
        if (!rec.has_sequence_lines || n < dialect_.min_length) {
            fail_record(rec,
                        "sequence of " + std::to_string(n) +
                            " bases is shorter than the minimum of " +
                            std::to_string(dialect_.min_length),
                        fasta_fault::too_short);
        }
        check_letters(rec, 0);
        return;
    }
    const auto n = static_cast<std::int64_t>(rec.sequence.size());
    if (n < dialect_.min_length) {
        fail_record(rec,
                    "sequence of " + std::to_string(n) + " bases is shorter than the minimum of " +
                        std::to_string(dialect_.min_length),
                    fasta_fault::too_short);
    }
}

// Moves to the start of the next record's name; false at the end of the input.
bool fasta_reader::find_header() {
    const bool anywhere = dialect_.header_anywhere;
    while (!at_header_) {
        if (!have_line_ && !read_line()) {
            if (!any_record_) {
                fail("no FASTA record found (a record starts with a '>' line)",
                     fasta_fault::no_record);
            }
            return false;
        }
        if (anywhere) {
            const auto gt = line_.find('>', cursor_);
            if (gt != std::string::npos) {
                cursor_ = gt + 1;
                at_header_ = true;
            } else {
                have_line_ = false;  // text before the first '>' is ignored
            }
        } else if (line_.empty() && cursor_ == 0) {
            have_line_ = false;
        } else if (line_[cursor_] == '>') {
            ++cursor_;
            at_header_ = true;
        } else if (dialect_.ignore_preamble) {
            have_line_ = false;
        } else {
            fail("line " + std::to_string(line_number_) + ": text before the first '>' header line",
                 fasta_fault::preamble);
        }
    }
    return true;
}

std::optional<fasta_record> fasta_reader::next() {
    const bool anywhere = dialect_.header_anywhere;
    if (!find_header()) return std::nullopt;

    fasta_record rec;
    at_header_ = false;
    any_record_ = true;
    ++record_number_;
    // The name: the rest of the line (up to the next '>' where any '>' starts a record).
    const auto gt = anywhere ? line_.find('>', cursor_) : std::string::npos;
    if (gt != std::string::npos) {
        rec.name = line_.substr(cursor_, gt - cursor_);
        rec.has_sequence_lines = false;
        cursor_ = gt + 1;
        at_header_ = true;
        finish_record(rec);
        return rec;
    }
    rec.name = line_.substr(cursor_);
    rec.has_sequence_lines = line_ended_;
    have_line_ = false;
    // Room for as many letters as the record before had (records of a file are often of
    // one length): one allocation instead of one per doubling.
    rec.sequence.reserve(std::min(last_length_, max_reserved_letters));

    const bool whole_lines = !anywhere && !dialect_.length_first &&
                             dialect_.line_ends == fasta_dialect::line_end::lf_or_crlf;
    for (;;) {
        if (whole_lines) {
            while (rec.has_sequence_lines && take_sequence_line(rec)) {
            }
        }
        if (!rec.has_sequence_lines || !read_line()) break;
        std::size_t take = line_.size();
        if (anywhere) {
            const auto next_gt = line_.find('>');
            if (next_gt != std::string::npos) {
                take = next_gt;
                cursor_ = next_gt + 1;
                at_header_ = true;
            }
        } else if (line_.empty()) {
            have_line_ = false;
            continue;
        } else if (line_[0] == '>') {
            cursor_ = 1;
            at_header_ = true;
        }
        if (at_header_ && !anywhere) break;
        const std::size_t base = rec.sequence.size();
        try {
            rec.sequence.append(line_, 0, take);
        } catch (const std::bad_alloc&) {
            fail_too_long(rec, base);
        } catch (const std::length_error&) {
            fail_too_long(rec, base);
        }
        if (!dialect_.length_first) check_letters(rec, base);
        if (at_header_) break;
        have_line_ = false;
    }
    last_length_ = rec.sequence.size();
    finish_record(rec);
    return rec;
}

// A sequence line that lies whole in the current chunk is read from where it lies: its
// letters checked, upper-cased and appended in one pass. Anything else (a header, a line
// across chunks, a byte that is no letter, a NUL) is left unread, false, for `read_line` and
// the checks after it, which word every fault as they always have.
bool fasta_reader::take_sequence_line(fasta_record& rec) {
    if (chunk_.empty()) return false;
    const void* nl = std::memchr(chunk_.data(), '\n', chunk_.size());
    if (nl == nullptr) return false;
    const auto end = static_cast<std::size_t>(static_cast<const char*>(nl) - chunk_.data());
    std::string_view line = chunk_.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
        if (line.front() == '>') return false;
        const std::size_t base = rec.sequence.size();
        try {
            rec.sequence.resize(base + line.size());
        } catch (const std::bad_alloc&) {
            fail_too_long(rec, base);
        } catch (const std::length_error&) {
            fail_too_long(rec, base);
        }
        if (!map_line_letters(line, rec.sequence.data() + base, dialect_.sequence_letters)) {
            rec.sequence.resize(base);
            return false;
        }
    }
    chunk_.remove_prefix(end + 1);
    ++line_number_;
    return true;
}

std::optional<fasta_record> fasta_reader::next_header() {
    if (dialect_.header_anywhere || dialect_.length_first ||
        dialect_.line_ends == fasta_dialect::line_end::crlf_only) {
        throw std::logic_error("reading in pieces needs headers at line starts");
    }
    if (in_record_) {
        std::string rest;
        while (next_piece(rest, read_buffer_size)) {
        }
    }
    if (!find_header()) return std::nullopt;
    fasta_record rec;
    at_header_ = false;
    any_record_ = true;
    ++record_number_;
    rec.name = line_.substr(cursor_);
    rec.has_sequence_lines = line_ended_;
    have_line_ = false;
    record_name_ = rec.name;
    record_letters_ = 0;
    in_record_ = true;
    at_line_start_ = true;
    pending_cr_ = false;
    return rec;
}

// Checks `bytes`, part of one line of the current record, and appends their letters to
// `piece`. A CR that ends the bytes is held back: it ends the line if an LF follows.
void fasta_reader::append_letters(std::string& piece, std::string_view bytes) {
    if (bytes.empty()) return;
    const auto bad = [&](char c, std::size_t at) {
        fasta_record rec{record_name_, piece, true};
        fail_record(rec,
                    "illegal character " + describe_character(c) + " at position " +
                        std::to_string(record_letters_ + at + 1),
                    fasta_fault::illegal, record_letters_ + at);
    };
    if (pending_cr_) bad('\r', piece.size());  // a CR inside a line
    if (dialect_.line_ends == fasta_dialect::line_end::lf_or_crlf && bytes.back() == '\r') {
        pending_cr_ = true;
        bytes.remove_suffix(1);
    }
    const std::size_t base = piece.size();
    piece.resize(base + bytes.size());
    if (map_line_letters(bytes, piece.data() + base, dialect_.sequence_letters)) return;
    const auto& map = letter_map(dialect_.sequence_letters);  // which byte, and where
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = map[static_cast<unsigned char>(bytes[i])];
        if (c == 0) {
            piece.resize(base + i);
            bad(bytes[i], base + i);
        }
        piece[base + i] = static_cast<char>(c);
    }
}

// The record has no more letters: its length is checked.
void fasta_reader::end_piece_record(std::string& piece) {
    in_record_ = false;
    pending_cr_ = false;  // a CR at the very end of the input ends its line
    const std::size_t n = record_letters_ + piece.size();
    if (static_cast<std::int64_t>(n) < dialect_.min_length) {
        fasta_record rec{record_name_, piece, record_letters_ + piece.size() > 0};
        fail_record(rec,
                    "sequence of " + std::to_string(n) + " bases is shorter than the minimum of " +
                        std::to_string(dialect_.min_length),
                    fasta_fault::too_short);
    }
}

bool fasta_reader::next_piece(std::string& piece, std::size_t max_letters) {
    piece.clear();
    if (!in_record_) return false;
    max_letters = std::max<std::size_t>(max_letters, 1);
    while (in_record_ && piece.size() < max_letters) {
        if (chunk_.empty()) {
            if (!at_end_) chunk_ = in_->next_chunk();
            if (chunk_.empty()) {
                at_end_ = true;
                end_piece_record(piece);
                break;
            }
        }
        if (at_line_start_ && chunk_.front() == '>') {
            // The next record's header, read as a line for `next_header`.
            read_line();
            cursor_ = 1;
            at_header_ = true;
            end_piece_record(piece);
            break;
        }
        const void* nl = std::memchr(chunk_.data(), '\n', chunk_.size());
        const std::size_t line_bytes =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - chunk_.data())
               : chunk_.size();
        // A NUL anywhere in the line makes it binary, before any letter of it is judged (as
        // when the line is read whole), as far as the line lies in this chunk.
        if (dialect_.nul_is_binary && std::memchr(chunk_.data(), '\0', line_bytes) != nullptr) {
            fail(
                "line " + std::to_string(line_number_ + 1) + ": contains a NUL byte (binary file?)",
                fasta_fault::binary);
        }
        const std::size_t take = std::min(line_bytes, max_letters - piece.size());
        append_letters(piece, chunk_.substr(0, take));
        chunk_.remove_prefix(take);
        if (take > 0) at_line_start_ = false;
        if (nl != nullptr && take == line_bytes) {
            chunk_.remove_prefix(1);
            ++line_number_;
            at_line_start_ = true;
            pending_cr_ = false;  // CR LF
        }
    }
    record_letters_ += piece.size();
    return !piece.empty();
}

void set_read_interrupt_check(bool (*stop)()) {
    read_interrupt_check = stop;
}

}  // namespace tandrel
