#include "fasta_reader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <unistd.h>
#include <zlib.h>

namespace tandrel {

// zlib reads gzip and plain files alike, so one code path serves both.
struct fasta_reader::source {
    gzFile file = nullptr;
    std::vector<char> buffer;
    std::size_t pos = 0;
    std::size_t size = 0;
    ~source() {
        if (file) gzclose(file);
    }
};

namespace {
constexpr unsigned read_buffer_size = 1u << 17;

unsigned char normalise_base(unsigned char c) {
    switch (c) {
        case 'a':
            return 'A';
        case 'c':
            return 'C';
        case 'g':
            return 'G';
        case 't':
            return 'T';
        default:
            return c;
    }
}
// N and the ambiguity codes, upper case.
bool iupac_code(unsigned char c) {
    switch (c) {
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

fasta_reader::fasta_reader(const std::string& path, std::size_t min_length, fasta_letters letters)
    : in_(std::make_unique<source>()),
      display_name_(path == "-" ? "standard input" : path),
      min_length_(min_length),
      letters_(letters) {
    if (path == "-") {
        const int fd = ::dup(STDIN_FILENO);
        if (fd >= 0) in_->file = gzdopen(fd, "rb");
        if (!in_->file && fd >= 0) ::close(fd);
    } else {
        in_->file = gzopen(path.c_str(), "rb");
    }
    if (!in_->file) {
        const int err = errno;
        throw fasta_error(display_name_ +
                          ": cannot open: " + (err ? std::strerror(err) : "not enough memory"));
    }
    gzbuffer(in_->file, read_buffer_size);
    in_->buffer.resize(read_buffer_size);
}

fasta_reader::~fasta_reader() = default;

void fasta_reader::fail(const std::string& message) const {
    throw fasta_error(display_name_ + ": " + message);
}

bool fasta_reader::read_line(std::string& line) {
    line.clear();
    for (;;) {
        if (in_->pos == in_->size) {
            if (at_end_) break;
            const int n = gzread(in_->file, in_->buffer.data(), read_buffer_size);
            if (n < 0) {
                int err = 0;
                const char* msg = gzerror(in_->file, &err);
                fail(std::string("read error: ") + (err == Z_ERRNO ? std::strerror(errno) : msg));
            }
            in_->pos = 0;
            in_->size = static_cast<std::size_t>(n);
            if (n == 0) {
                // zlib ends a cut-off gzip stream like a complete one and keeps the fault for
                // gzerror: a truncated file must not pass for a shorter, complete one.
                int err = Z_OK;
                const char* msg = gzerror(in_->file, &err);
                if (err != Z_OK) {
                    fail(std::string("read error: ") + msg +
                         (err == Z_BUF_ERROR ? " (truncated gzip file?)" : ""));
                }
                at_end_ = true;
                break;
            }
        }
        // Bytes are taken as they are, NUL included, up to the next LF.
        const char* begin = in_->buffer.data() + in_->pos;
        const std::size_t avail = in_->size - in_->pos;
        const void* nl = std::memchr(begin, '\n', avail);
        const std::size_t take =
            nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - begin) : avail;
        line.append(begin, take);
        in_->pos += take;
        if (nl) {
            ++in_->pos;
            ++line_number_;
            return finish_line(line);
        }
    }
    if (line.empty()) return false;
    ++line_number_;
    return finish_line(line);
}

bool fasta_reader::finish_line(std::string& line) const {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\0') != std::string::npos) {
        fail("line " + std::to_string(line_number_) + ": contains a NUL byte (binary file?)");
    }
    return true;
}

std::optional<fasta_record> fasta_reader::next() {
    std::string line;
    if (!have_pending_) {
        // Only blank lines may come before the first header.
        for (;;) {
            if (!read_line(line)) {
                if (!any_record_) fail("no FASTA record found (a record starts with a '>' line)");
                return std::nullopt;
            }
            if (line.empty()) continue;
            if (line[0] != '>') {
                fail("line " + std::to_string(line_number_) +
                     ": text before the first '>' header line");
            }
            pending_header_ = line.substr(1);
            have_pending_ = true;
            break;
        }
    }
    fasta_record rec;
    rec.name = std::move(pending_header_);
    have_pending_ = false;
    any_record_ = true;
    const auto record_fail = [&](const std::string& what) {
        fail("record '" + rec.name + "': " + what);
    };
    while (read_line(line)) {
        if (line.empty()) continue;
        if (line[0] == '>') {
            pending_header_ = line.substr(1);
            have_pending_ = true;
            break;
        }
        const std::size_t base = rec.sequence.size();
        rec.sequence.resize(base + line.size());
        const bool iupac = letters_ == fasta_letters::iupac;
        for (std::size_t i = 0; i < line.size(); ++i) {
            unsigned char c = normalise_base(static_cast<unsigned char>(line[i]));
            if (iupac && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
            if (c != 'A' && c != 'C' && c != 'G' && c != 'T' && !(iupac && iupac_code(c))) {
                record_fail("illegal character " + describe_character(line[i]) + " at position " +
                            std::to_string(base + i + 1));
            }
            rec.sequence[base + i] = static_cast<char>(c);
        }
    }
    if (rec.sequence.size() < min_length_) {
        record_fail("sequence of " + std::to_string(rec.sequence.size()) +
                    " bases is shorter than the minimum of " + std::to_string(min_length_));
    }
    return rec;
}

}  // namespace tandrel
