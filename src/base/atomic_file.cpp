#include "base/atomic_file.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandrel {

namespace {
constexpr std::size_t buffer_limit = 1 << 16;
// A durable file's written bytes are handed to the disk in steps of this size while the
// rest is still being made, so that the fsync before the rename finds little left to write.
constexpr std::uint64_t writeback_step = std::uint64_t{4} << 20;
// A durable file goes to the disk by direct writes where the file system takes them: whole
// buffers of this size, aligned to the blocks, without a copy into the page cache.
constexpr std::size_t direct_block = 4096;
constexpr std::size_t staging_size = std::size_t{4} << 20;

std::string describe(const std::filesystem::path& p, int err) {
    return "cannot write '" + p.string() + "': " + std::strerror(err);
}
}  // namespace

namespace {
std::mutex temporaries_lock;
// Never destroyed: remove_temporaries runs in exit handlers, after static objects made
// later than its handler was registered are gone.
std::set<std::string>& temporaries() {
    static auto* paths = new std::set<std::string>;
    return *paths;
}
}  // namespace

void note_temporary_path(const std::filesystem::path& path) {
    const std::lock_guard hold(temporaries_lock);
    temporaries().insert(path.string());
}

void forget_temporary_path(const std::filesystem::path& path) {
    const std::lock_guard hold(temporaries_lock);
    temporaries().erase(path.string());
}

void remove_temporaries() noexcept {
    // A thread stopped by the exit while it held the lock would never release it.
    std::unique_lock hold(temporaries_lock, std::try_to_lock);
    if (!hold.owns_lock()) return;
    for (const auto& p : temporaries()) {
        std::error_code ec;
        std::filesystem::remove_all(p, ec);
    }
    temporaries().clear();
}

namespace {
// The descriptor that /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N names; -1 for
// any other path. Their links lead to whatever the descriptor has open, which replacing
// would take from the shell that opened it.
int descriptor_named(const std::filesystem::path& p) {
    const std::string s = p.lexically_normal().string();
    if (s == "/dev/stdin") return 0;
    if (s == "/dev/stdout") return 1;
    if (s == "/dev/stderr") return 2;
    for (const char* folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string f = folder;
        if (s.size() > f.size() && s.compare(0, f.size(), f) == 0 &&
            s.find_first_not_of("0123456789", f.size()) == std::string::npos &&
            s.size() - f.size() < 10) {
            return std::stoi(s.substr(f.size()));
        }
    }
    return -1;
}

// The file a path finally names: a symbolic link is followed (also a dangling one, whose
// target the write creates), so that writing "through" a link replaces its target, never
// the link itself.
std::filesystem::path through_links(std::filesystem::path p) {
    for (int depth = 0; depth < 40; ++depth) {  // as the kernel's ELOOP limit
        std::error_code ec;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) return p;
        const auto next = std::filesystem::read_symlink(p, ec);
        if (ec) return p;
        p = next.is_absolute() ? next : p.parent_path() / next;
    }
    return p;
}
}  // namespace

namespace {
// Writes `n` bytes by direct writes: 0 when all went, -1 when the file system refused the
// first of them (EINVAL: none written, so that they can go the ordinary way), else the errno
// of the failed write.
int write_direct(int fd, const char* bytes, std::size_t n) {
    for (std::size_t done = 0; done < n;) {
        const ssize_t k = ::write(fd, bytes + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k < 0 && errno == EINVAL && done == 0) return -1;
        if (k < 0) return errno;
        done += static_cast<std::size_t>(k);
    }
    return 0;
}
}  // namespace

// The thread that makes a durable file's direct writes, one buffer at a time, while the
// caller fills the next: the disk's time runs beside the making of the text instead of after
// it. The outcome of a write is taken by `atomic_file::settle_direct_write`.
struct atomic_file::direct_writer {
    explicit direct_writer(int file) : fd(file), thread([this] { run(); }) {}
    ~direct_writer() {
        {
            const std::lock_guard hold(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();  // after the write in flight, if any
    }
    direct_writer(const direct_writer&) = delete;
    direct_writer& operator=(const direct_writer&) = delete;

    void give(const char* bytes, std::size_t n) {
        {
            const std::lock_guard hold(mutex);
            data = bytes;
            size = n;
            error = 0;
            refused = false;
        }
        wake.notify_all();
    }
    /// Waits until the write given last has ended.
    void wait() {
        std::unique_lock hold(mutex);
        wake.wait(hold, [&] { return data == nullptr; });
    }

    int fd;
    std::mutex mutex;
    std::condition_variable wake;
    const char* data = nullptr;  // being written, or null
    std::size_t size = 0;
    int error = 0;         // errno of a failed write
    bool refused = false;  // the file system took none of the bytes (EINVAL): all unwritten
    bool quit = false;
    std::thread thread;  // last: started once the rest exists

  private:
    void run() {
        std::unique_lock hold(mutex);
        for (;;) {
            wake.wait(hold, [&] { return quit || data != nullptr; });
            if (data == nullptr) return;
            const char* bytes = data;
            const std::size_t n = size;
            hold.unlock();
            const int result = write_direct(fd, bytes, n);
            hold.lock();
            error = result > 0 ? result : 0;
            refused = result < 0;
            data = nullptr;
            wake.notify_all();
        }
    }
};

atomic_file::atomic_file(std::filesystem::path target, bool durable)
    : target_(std::move(target)), durable_(durable) {
    if (const int given = descriptor_named(target_); given >= 0) {
        in_place_ = true;
        fd_ = ::fcntl(given, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) throw file_error(describe(target_, errno));
        return;
    }
    const std::filesystem::path file = through_links(target_);
    struct stat st {};
    const bool exists = ::stat(file.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) throw file_error(describe(target_, EISDIR));
        in_place_ = true;
        fd_ = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd_ < 0) throw file_error(describe(target_, errno));
        return;
    }
    // A unique name in the target's own folder, so that the rename stays on one file system;
    // short and fixed in length, so that any valid target name leaves room for it.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path folder = file.parent_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, ".tandrel-%x-%x.tmp", static_cast<unsigned>(::getpid()),
                      counter++);
        temporary_ = folder / name;
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            note_temporary_path(temporary_);
            if (durable_) start_direct_writes();
            // A replaced file keeps its permissions (a private 0600 file stays private).
            if (exists) ::fchmod(fd_, st.st_mode & 07777);
            final_ = file;
            return;
        }
        if (errno != EEXIST) break;
    }
    const int err = errno;
    temporary_.clear();
    throw file_error(describe(target_, err));
}

atomic_file::~atomic_file() {
    direct_writer_.reset();  // the write in flight ends before its file is closed
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        forget_temporary_path(temporary_);
    }
}

void atomic_file::fail() {
    throw file_error(describe(target_, errno));
}

void atomic_file::start_direct_writes() {
    // The flag itself is set with the first full buffer: a file smaller than the buffer is
    // written the ordinary way at the commit (a direct write would cost it one more round
    // to the disk before the fsync's).
    staging_.reset(static_cast<char*>(std::aligned_alloc(direct_block, staging_size)));
}

void atomic_file::stage(std::string_view bytes) {
    while (!bytes.empty() && staging_) {
        const std::size_t n = std::min(bytes.size(), staging_size - staged_);
        std::memcpy(staging_.get() + staged_, bytes.data(), n);
        staged_ += n;
        bytes.remove_prefix(n);
        if (staged_ == staging_size) write_staged();
    }
    if (!bytes.empty()) write(bytes);  // direct writes were given up on the way
}

void atomic_file::settle_direct_write() {
    if (in_flight_ == 0) return;
    direct_writer_->wait();
    const std::size_t size = std::exchange(in_flight_, 0);
    if (direct_writer_->error != 0) {
        errno = direct_writer_->error;
        fail();
    }
    if (!direct_writer_->refused) {
        written_ += size;
        return;
    }
    // The file system took none of these blocks: they and all after them go the ordinary way.
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) fail();
    direct_on_ = false;
    write_all(std::string_view(spare_.get(), size));
}

void atomic_file::write_staged() {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (!direct_on_ && flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_DIRECT) == 0) {
        direct_on_ = true;
    }
    settle_direct_write();
    if (direct_on_ && !spare_) {
        spare_.reset(static_cast<char*>(std::aligned_alloc(direct_block, staging_size)));
    }
    if (direct_on_ && spare_ && !direct_writer_) {
        try {
            direct_writer_ = std::make_unique<direct_writer>(fd_);
        } catch (const std::system_error&) {
            // No thread for it (a limit on threads): the direct writes are made here.
        }
    }
    if (direct_on_ && direct_writer_) {
        // The full buffer is written by the thread while the other one fills.
        std::swap(staging_, spare_);
        in_flight_ = std::exchange(staged_, 0);
        direct_writer_->give(spare_.get(), in_flight_);
        return;
    }
    if (direct_on_) {
        const int result = write_direct(fd_, staging_.get(), staged_);
        if (result > 0) {
            errno = result;
            fail();
        }
        if (result == 0) {
            written_ += staged_;
            staged_ = 0;
            return;
        }
        // refused: written below
    }
    // The file system takes no direct writes (of these blocks): ordinary writes from here on.
    stop_direct_writes();
}

void atomic_file::stop_direct_writes() {
    settle_direct_write();  // ordinary writes go after the direct ones
    if (direct_on_) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_DIRECT) != 0) fail();
        direct_on_ = false;
    }
    const std::unique_ptr<char, free_deleter> staged = std::move(staging_);
    const std::size_t size = std::exchange(staged_, 0);
    write_all(std::string_view(staged.get(), size));
}

void atomic_file::write(std::string_view bytes) {
    if (staging_) return stage(bytes);
    if (bytes.size() >= buffer_limit) {
        // A large text goes to the file as it is, not through a copy of it.
        flush();
        write_all(bytes);
        return;
    }
    buffer_.append(bytes);
    if (buffer_.size() >= buffer_limit) flush();
}

void atomic_file::write_all(std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail();
        }
        done += static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
    if (durable_ && !in_place_ && written_ - handed_ >= writeback_step) {
        // Starts the writing of what is there and returns; the fsync in commit() still
        // waits for all of it (a failure here shows there too).
        ::sync_file_range(fd_, static_cast<off_t>(handed_), static_cast<off_t>(written_ - handed_),
                          SYNC_FILE_RANGE_WRITE);
        handed_ = written_;
    }
}

void atomic_file::flush() {
    write_all(buffer_);
    buffer_.clear();
}

void atomic_file::commit() {
    if (fd_ < 0) throw file_error("cannot write '" + target_.string() + "': already closed");
    flush();
    // What is staged (less than the buffer: not whole blocks) goes the ordinary way.
    if (staging_) stop_direct_writes();
    direct_writer_.reset();
    const int fd = fd_;
    fd_ = -1;
    // On the disk before it takes the name: after a crash the name holds the old file or the
    // whole new one, never an empty one.
    if (!in_place_ && durable_ && ::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        fail();
    }
    if (::close(fd) != 0) fail();
    if (in_place_) return;
    if (::rename(temporary_.c_str(), final_.c_str()) != 0) fail();
    forget_temporary_path(temporary_);
    temporary_.clear();
}

void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           bool durable) {
    atomic_file f(target, durable);
    f.write(content);
    f.commit();
}

std::string input_replaced_by(const std::filesystem::path& output,
                              const std::vector<std::string>& inputs) {
    for (const auto& input : inputs) {
        if (input.empty() || input == "-") continue;
        std::error_code ec;
        if (std::filesystem::equivalent(output, input, ec)) return input;
    }
    return "";
}

}  // namespace tandrel
