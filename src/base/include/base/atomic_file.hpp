#pragma once
/// Whole-file output: a file appears under its final name only when it is complete.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tandrel {

/// A file that could not be written; what() names the file and the reason.
class file_error : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

/// Streams content to a temporary file beside `target` (a short hidden name,
/// ".tandrel-<pid>-<n>.tmp") and renames it over `target` on `commit`. Dropped without
/// commit, it removes the temporary file and leaves any older target untouched. A replaced
/// file keeps its permission bits; a symbolic link is followed, so its target is replaced
/// and the link stays. A target that exists and is not a regular file (a terminal, a pipe)
/// is written directly; so are /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N,
/// through the open descriptor itself, whatever they lead to (with `>> log` the output is
/// appended, never put in the log's place). A durable file reaches the disk before the
/// rename, so that after a crash its name holds the old file or the whole new one; where
/// the file system takes them its full 4-MB buffers go by direct writes (O_DIRECT: from an
/// aligned buffer, no copy in the page cache; a thread of the object's own makes them while
/// the caller fills the next buffer), the rest by ordinary writes. One writer per object; not
/// thread-safe.
class atomic_file {
  public:
    /// Creates the temporary file (mode 0666 less the umask). `durable`: fsync before the
    /// rename (a command's results; not the many intermediate files). Throws file_error.
    explicit atomic_file(std::filesystem::path target, bool durable = false);
    atomic_file(const atomic_file&) = delete;
    atomic_file& operator=(const atomic_file&) = delete;
    ~atomic_file();

    /// Appends bytes (buffered). Throws file_error.
    void write(std::string_view bytes);
    /// Flushes, closes and renames onto the target. Throws file_error.
    void commit();

    const std::filesystem::path& target() const { return target_; }

  private:
    void flush();
    /// Writes `bytes` at the end of the file (unbuffered). Throws file_error.
    void write_all(std::string_view bytes);
    /// Direct writes (O_DIRECT) for a durable file where the file system takes them.
    void start_direct_writes();
    /// Direct writes: `bytes` into the staging buffer, written whenever it is full.
    void stage(std::string_view bytes);
    /// Writes the full staging buffer directly; ordinary writes from then on if the file
    /// system refuses. Throws file_error.
    void write_staged();
    /// Ordinary writes from here on: writes what is staged, drops the buffer. Throws
    /// file_error.
    void stop_direct_writes();
    /// Waits for the direct write in flight, if any, and takes its outcome: its bytes counted,
    /// or written the ordinary way where the file system refused them. Throws file_error.
    void settle_direct_write();
    /// Throws file_error with errno's reason.
    [[noreturn]] void fail();

    std::filesystem::path target_;
    std::filesystem::path final_;  ///< the file renamed onto: target_ with links followed
    std::filesystem::path temporary_;
    std::string buffer_;
    struct free_deleter {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, free_deleter> staging_;  ///< aligned, for direct writes; else empty
    std::unique_ptr<char, free_deleter> spare_;    ///< the other one: in flight, or free
    std::size_t staged_ = 0;
    std::size_t in_flight_ = 0;  ///< bytes of spare_ given to the direct writer, not settled
    bool direct_on_ = false;     ///< O_DIRECT set on fd_
    std::uint64_t written_ = 0;  ///< bytes in the file
    std::uint64_t handed_ = 0;   ///< of them, bytes whose writing to the disk has begun
    int fd_ = -1;
    bool in_place_ = false;  ///< written where it is (a device, pipe or descriptor), no rename
    bool durable_ = false;
    struct direct_writer;
    std::unique_ptr<direct_writer> direct_writer_;  ///< last: stopped first, while fd_ is open
};

/// Writes `content` as the whole of `target` through an `atomic_file`. Throws file_error.
void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           bool durable = false);

/// Records a temporary file or folder (removed with everything in it) for
/// `remove_temporaries`, or forgets it again. Thread-safe. atomic_file records its own.
void note_temporary_path(const std::filesystem::path& path);
void forget_temporary_path(const std::filesystem::path& path);

/// Removes every temporary still recorded: for an exit that skips the unwinding (code in the
/// embedded interpreter calling exit()), which would leave them behind. Not
/// async-signal-safe; call it on the way out only.
void remove_temporaries() noexcept;

/// The first of `inputs` that `output` would replace: the same file under any name (a
/// link, "./x", another hard link); "" when none, or when `output` does not exist yet.
/// Empty names and "-" (standard input) are skipped. Reads the file system.
std::string input_replaced_by(const std::filesystem::path& output,
                              const std::vector<std::string>& inputs);

}  // namespace tandrel
