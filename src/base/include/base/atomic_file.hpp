#pragma once
/// Whole-file output: a file appears under its final name only when it is complete.

#include <filesystem>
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
/// rename, so that after a crash its name holds the old file or the whole new one. One
/// writer per object; not thread-safe.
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
    void write_all(std::string_view bytes);
    /// Throws file_error with errno's reason.
    [[noreturn]] void fail();

    std::filesystem::path target_;
    std::filesystem::path final_;  ///< the file renamed onto: target_ with links followed
    std::filesystem::path temporary_;
    std::string buffer_;
    int fd_ = -1;
    bool direct_ = false;
    bool durable_ = false;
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
