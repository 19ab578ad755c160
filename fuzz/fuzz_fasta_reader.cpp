// The FASTA reader on arbitrary bytes, as a file (plain, or gzip when the bytes start with
// its magic), as several gzip members made from the bytes, and from memory. Properties:
// reading twice gives the same records and fault; a file, its gzip form in any split into
// members and the same bytes in memory read alike; every record holds what its dialect
// allows (upper-case letters of the dialect, at least its minimum length, a name without a
// line end); a record read in pieces of any size gives the letters and fault of a whole read;
// the input cut into blocks of whole records, each read on its own, gives the same records
// and fault.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "features/fasta_reader.hpp"

namespace {

struct outcome {
    std::vector<tandrel::fasta_record> records;
    std::string error;  // with the display name cut off
    bool operator==(const outcome& o) const {
        if (error != o.error || records.size() != o.records.size()) return false;
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (records[i].name != o.records[i].name ||
                records[i].sequence != o.records[i].sequence)
                return false;
        }
        return true;
    }
};

[[noreturn]] void broken(const char* property) {
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

outcome read_all(tandrel::fasta_reader reader) {
    outcome o;
    try {
        while (auto r = reader.next()) o.records.push_back(std::move(*r));
        if (reader.next()) broken("a record after the end");
    } catch (const tandrel::fasta_error& e) {
        const std::string what = e.what();
        const std::string& name = reader.display_name();
        if (what.rfind(name + ": ", 0) != 0) broken("the message starts with the input's name");
        o.error = what.substr(name.size() + 2);
    }
    return o;
}

// The records read in pieces of `size` letters, joined.
outcome read_in_pieces(tandrel::fasta_reader reader, std::size_t size) {
    outcome o;
    try {
        while (auto r = reader.next_header()) {
            std::string piece;
            while (reader.next_piece(piece, size)) {
                if (piece.size() > size) broken("a piece larger than asked");
                r->sequence += piece;
            }
            if (reader.letters_read() != r->sequence.size()) broken("letters read");
            o.records.push_back(std::move(*r));
        }
        if (reader.next_header()) broken("a record after the end");
    } catch (const tandrel::fasta_error& e) {
        const std::string what = e.what();
        o.error = what.substr(reader.display_name().size() + 2);
    }
    return o;
}

// The records of the input cut into blocks of about `bytes` and at most `records`, each block
// read by a reader of its own.
outcome read_in_blocks(const std::string& path, const tandrel::fasta_dialect& d, std::size_t bytes,
                       std::size_t records) {
    outcome o;
    std::string name;
    try {
        tandrel::fasta_block_reader cutter(path, d);
        name = cutter.display_name();
        tandrel::fasta_text_block block;
        while (cutter.next(block, bytes, records)) {
            if (block.records_before != o.records.size()) broken("records before a block");
            auto reader = tandrel::fasta_reader::from_block(block, d, name);
            std::size_t in_block = 0;
            while (auto r = reader.next()) {
                o.records.push_back(std::move(*r));
                ++in_block;
            }
            if (in_block != block.records) broken("records of a block");
        }
    } catch (const tandrel::fasta_error& e) {
        const std::string what = e.what();
        o.error = what.substr(name.size() + 2);
    }
    return o;
}

// A file in memory, named by its /proc path.
struct memory_file {
    explicit memory_file(const std::string& bytes) {
        fd = ::memfd_create("fasta", 0);
        if (fd < 0) std::abort();
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~memory_file() { ::close(fd); }
    int fd;
    std::string path;
};

std::string gzip(const std::string& text) {
    z_stream zs{};
    if (deflateInit2(&zs, 1, Z_DEFLATED, 9 + 16, 1, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    std::string out(deflateBound(&zs, static_cast<uLong>(text.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    zs.avail_in = static_cast<uInt>(text.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

void check_records(const outcome& o, const tandrel::fasta_dialect& d) {
    for (const auto& r : o.records) {
        if (static_cast<std::int64_t>(r.sequence.size()) < d.min_length) broken("min length");
        if (r.name.find('\n') != std::string::npos) broken("a name holds a line end");
        for (const char c : r.sequence) {
            const bool acgt = c == 'A' || c == 'C' || c == 'G' || c == 'T';
            const bool iupac = std::string_view("NRYSWKMBDHV").find(c) != std::string_view::npos;
            if (!acgt && !(iupac && d.sequence_letters ==
                                        tandrel::fasta_dialect::letters::acgt_iupac_any_case)) {
                broken("a letter outside the dialect");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const unsigned mode = data[0];
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const tandrel::fasta_dialect d =
        (mode & 1) ? tandrel::genome_dialect() : tandrel::command_line_dialect();

    memory_file plain(bytes);
    const outcome first = read_all(tandrel::fasta_reader(plain.path, d));
    check_records(first, d);
    const bool is_gzip = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
                         static_cast<unsigned char>(bytes[1]) == 0x8b;
    if (is_gzip) {  // arbitrary gzip data: the same outcome twice
        if (!(read_all(tandrel::fasta_reader(plain.path, d)) == first)) broken("two reads differ");
        return 0;
    }
    const auto from_memory = [&] {
        return read_all(tandrel::fasta_reader::from_text(bytes, d, plain.path));
    };
    if (!(from_memory() == first)) broken("memory and file differ");
    for (const std::size_t piece : {std::size_t{1}, std::size_t{(mode >> 5) + 2}, size}) {
        if (!(read_in_pieces(tandrel::fasta_reader(plain.path, d), piece) == first)) {
            broken("pieces and whole records differ");
        }
    }
    if (!(from_memory() == first)) broken("two reads differ");
    for (const auto& [block_bytes, block_records] : {std::pair<std::size_t, std::size_t>{1, 1},
                                                     {(mode >> 2) + 1, (mode >> 6) + 1},
                                                     {size, size}}) {
        if (!(read_in_blocks(plain.path, d, block_bytes, block_records) == first)) {
            broken("blocks and whole records differ");
        }
    }
    // The same text as gzip members cut at points taken from the mode byte.
    std::string members;
    const std::size_t cuts = (mode >> 1) & 3;
    std::size_t at = 0;
    for (std::size_t k = 1; k <= cuts + 1; ++k) {
        const std::size_t next =
            k == cuts + 1 ? bytes.size() : bytes.size() * ((mode >> 3) + k) / 40;
        const std::size_t end = std::min(std::max(next, at), bytes.size());
        members += gzip(bytes.substr(at, end - at));
        at = end;
    }
    memory_file compressed(members);
    if (!(read_all(tandrel::fasta_reader(compressed.path, d)) == first)) {
        broken("gzip members and plain text differ");
    }
    return 0;
}
