/*
 * Feeds text through one deflate stream that keeps its state between calls, so the strings
 * returned by add and finish form the gzip data only when joined in call order.
 */
#include "base/gzip_writer.hpp"

#include <stdexcept>

#include <zlib.h>

namespace tandrel {

struct gzip_writer::state {
    z_stream stream{};
};

gzip_writer::gzip_writer() : z_(std::make_unique<state>()) {
    // windowBits 15 + 16: a gzip header and trailer rather than a bare zlib stream.
    if (deflateInit2(&z_->stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("gzip: cannot start the compressor");
    }
}

gzip_writer::~gzip_writer() {
    deflateEnd(&z_->stream);
}

std::string gzip_writer::add(std::string_view text) {
    return run(text, Z_NO_FLUSH);
}

std::string gzip_writer::finish() {
    return run({}, Z_FINISH);
}

std::string gzip_writer::run(std::string_view text, int flush) {
    auto& s = z_->stream;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    s.avail_in = static_cast<uInt>(text.size());
    std::string out;
    char buffer[1 << 15];
    for (;;) {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof buffer;
        const int rc = deflate(&s, flush);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip: compressor failed");
        out.append(buffer, sizeof buffer - s.avail_out);
        // Without Z_FINISH, room left in the buffer means that deflate has taken all the input; a
        // buffer filled to its 32768 bytes may leave output pending, so the loop goes round again.
        // Z_FINISH ends only at Z_STREAM_END.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : s.avail_out != 0) break;
    }
    return out;
}

}  // namespace tandrel
