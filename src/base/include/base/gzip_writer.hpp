#pragma once
/// gzip compression of a stream of text, for outputs named NAME.gz.

#include <memory>
#include <string>
#include <string_view>

namespace tandrel {

/// Compresses text into one gzip member, piece by piece. Not thread-safe.
class gzip_writer {
  public:
    gzip_writer();
    ~gzip_writer();
    gzip_writer(const gzip_writer&) = delete;
    gzip_writer& operator=(const gzip_writer&) = delete;

    /// Compresses `text`; returns the compressed bytes ready so far (often none).
    std::string add(std::string_view text);
    /// Ends the member; returns the remaining bytes. No `add` after it.
    std::string finish();

  private:
    std::string run(std::string_view text, int flush);
    struct state;
    std::unique_ptr<state> z_;
};

}  // namespace tandrel
