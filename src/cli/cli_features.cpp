// `tandrel features`: the 550 feature values of every record, as the window's feature table
// (columns) or one line per record (rows), optionally with one feature file per record.
//
// The main thread reads the records while the others compute and a writer thread writes,
// so the output is the same, byte for byte, whatever the number of threads. Rows stream in
// small chunks, each written as soon as it and those before it are made. The column layout
// holds one column per record, so no line is complete before the last record is read: it
// goes in batches, each batch's piece of every line to an unnamed temporary file, and the
// lines are put together from it at the end.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "base/write_queue.hpp"
#include "cli/commands.hpp"
#include "cli/feature_folder.hpp"
#include "cli/input_files.hpp"
#include "cli/interrupt_guard.hpp"
#include "cli/threads_option.hpp"
#include "base/memory_reuse.hpp"
#include "base/worker_pool.hpp"
#include "base/domain.hpp"
#include "features/example_text.hpp"
#include "features/feature_file.hpp"
#include "features/feature_table.hpp"
#include "features/feature_vector.hpp"
#include "base/number_format.hpp"

namespace tandrel::cli {

namespace {
struct features_options {
    std::vector<std::string> inputs;
    std::string output;
    std::string feature_dir;
    std::string layout = "columns";
    unsigned threads = 0;
    bool example = false;
    bool print_example = false;
    bool quiet = false;
};

// A batch holds at most this many records or, past the first record, this many bases. The
// first batches are smaller (from first_batch_records, twice as many each time): the pool
// starts on the first records sooner, and the whole run holds less text at once.
constexpr std::size_t batch_records = 1024;
constexpr std::size_t first_batch_records = 128;
constexpr std::size_t batch_bases = std::size_t{8} << 20;

// The records of the built-in example or of the FASTA inputs, in order, a batch at a time.
class record_source {
  public:
    explicit record_source(const features_options& o) : o_(o) {}

    // The next records; an input error after some of them is kept for `take_error`, so that
    // the records before it are still written, as a one-by-one reader would have.
    std::vector<fasta_record> next_batch(std::size_t records) {
        std::vector<fasta_record> batch;
        batch.reserve(records);
        std::size_t bases = 0;
        try {
            while (batch.size() < records && bases < batch_bases) {
                auto r = next();
                if (!r) break;
                bases += r->sequence.size();
                batch.push_back(std::move(*r));
            }
        } catch (const fasta_error& e) {
            error_ = std::make_exception_ptr(cli_failure(exit_bad_input, e.what()));
        }
        return batch;
    }

    /// The next piece of whole records of the inputs, in order (as `fasta_block_reader`
    /// cuts them, of about `bytes` and at most `max_records`), into
    /// `block`, with the name of its input for messages; false at the end or at an input
    /// error (kept, as for `next_batch`, after the records before it were given).
    bool next_block(fasta_text_block& block, std::string& input_name, std::size_t bytes,
                    std::size_t max_records) {
        if (error_) return false;
        try {
            if (o_.example) {
                if (example_next_ == example_record_count) return false;
                example_next_ = example_record_count;
                block.text = example_text();
                block.lines_before = block.records_before = 0;
                block.records = example_record_count;
                input_name = "the built-in example";
                return true;
            }
            const std::vector<std::string> stdin_only{"-"};
            const auto& paths = o_.inputs.empty() ? stdin_only : o_.inputs;
            for (;;) {
                if (!block_reader_) {
                    if (next_input_ == paths.size()) return false;
                    block_reader_.emplace(paths[next_input_++], command_line_dialect());
                }
                if (block_reader_->next(block, bytes, max_records)) {
                    input_name = block_reader_->display_name();
                    return true;
                }
                block_reader_.reset();
            }
        } catch (const fasta_error& e) {
            error_ = std::make_exception_ptr(cli_failure(exit_bad_input, e.what()));
        }
        return false;
    }

    /// Calls `fn(record, i)` for the records of `block` (from `next_block`) in order, `i`
    /// counting from `first`; a fault of the input is thrown as the command's failure.
    template <class Fn>
    static void read_block(const fasta_text_block& block, const std::string& input_name,
                           std::uint64_t first, Fn&& fn) {
        try {
            auto reader = fasta_reader::from_block(block, command_line_dialect(), input_name);
            while (auto r = reader.next()) fn(*r, first++);
        } catch (const fasta_error& e) {
            throw cli_failure(exit_bad_input, e.what());
        }
    }

    void rethrow_error() const {
        if (error_) std::rethrow_exception(error_);
    }
    bool failed() const { return static_cast<bool>(error_); }

  private:
    std::optional<fasta_record> next() {
        if (error_) return std::nullopt;
        if (o_.example) {
            if (example_next_ == example_record_count) return std::nullopt;
            const auto& e = example_records()[example_next_++];
            return fasta_record{std::string(e.name), std::string(e.sequence)};
        }
        const std::vector<std::string> stdin_only{"-"};
        const auto& paths = o_.inputs.empty() ? stdin_only : o_.inputs;
        for (;;) {
            if (!reader_) {
                if (next_input_ == paths.size()) return std::nullopt;
                reader_.emplace(paths[next_input_++]);
            }
            if (auto r = reader_->next()) return r;
            reader_.reset();
        }
    }

    const features_options& o_;
    std::optional<fasta_reader> reader_;
    std::optional<fasta_block_reader> block_reader_;
    std::size_t next_input_ = 0;
    int example_next_ = 0;
    std::exception_ptr error_;
};

// The row layout, streamed: the main thread cuts the input into chunks of whole records,
// the pool's threads read (parse and check) the records of each chunk and compute and format
// them as soon as it is cut, and a writer thread writes the chunks in their order. No thread
// waits for the slowest chunk of a batch, and a thread sleeps only when it has nothing to
// do; the output is the same, byte for byte, whatever the number of threads. The chunks
// live in a ring of slots, each reused (with its buffers) once written, so that the text in
// memory stays bounded.
//
// A chunk that fails (a fault of the input, a feature file that cannot be written) fails in
// its turn: the rows before the fault are written, as a one-by-one reader would have, and
// nothing after it; the chunks after it are not computed or read any further.
class row_stream {
  public:
    /// Appends the row of record `r`, the `index`-th of the run, to `text`.
    using row_maker =
        std::function<void(const fasta_record& r, std::uint64_t index, std::string& text)>;

    row_stream(record_source& source, output_sink& out, worker_pool& pool, row_maker make)
        : source_(source), out_(out), pool_(pool), make_(std::move(make)) {}

    /// Streams every record through; the number of records. Rethrows the first failure of a
    /// chunk or write once every thread has stopped; an input error found while cutting is
    /// left in the source, after the records before it were written.
    std::uint64_t run() {
        const std::size_t threads = pool_.size();
        slots_.resize(threads == 1 ? 1 : slots_per_thread * threads);
        std::thread writer;
        if (threads > 1) {
            try {
                writer = std::thread([this] { write_loop(); });
                has_writer_ = true;
            } catch (const std::system_error&) {
                // No thread for the writes (a limit on threads): they are made here, in turn.
            }
        }
        // However this ends, every thread stops before the slots go.
        struct stop_threads {
            row_stream& s;
            std::thread& writer;
            ~stop_threads() {
                {
                    const std::lock_guard hold(s.mutex_);
                    s.stop_ = true;
                }
                s.wake_all();
                s.pool_.cancel();
                if (writer.joinable()) writer.join();
            }
        } stop{*this, writer};
        if (threads > 1) pool_.start(threads - 1, [this](std::size_t) { compute_loop(); });

        std::uint64_t first = 0;
        std::unique_lock hold(mutex_);
        for (;;) {
            hold.unlock();
            interrupt_guard::check();
            hold.lock();
            help_until(hold, [&] { return produced_ - written_ < slots_.size(); });
            if (failure_ || failed_chunk_ != none) break;
            // The slot is free: written, and no other thread looks at it until it is given.
            slot& s = slots_[produced_ % slots_.size()];
            hold.unlock();
            // The first chunk of each thread is small, so that every thread starts at once.
            const std::size_t bytes = produced_ < pool_.size() ? first_chunk_bytes : chunk_bytes;
            const bool cut = source_.next_block(s.block, s.input, bytes, chunk_records);
            hold.lock();
            if (!cut) break;
            s.first = first;
            first += s.block.records;
            ++produced_;
            wake_work_.notify_one();
        }
        closed_ = true;
        hold.unlock();
        wake_all();
        hold.lock();
        help_until(hold, [&] { return written_ == produced_; });
        hold.unlock();
        pool_.wait();
        if (writer.joinable()) writer.join();
        if (failure_) std::rethrow_exception(failure_);
        return first;
    }

  private:
    // Each chunk costs a few lock hand-overs and wake-ups: chunks of about 1 ms of work
    // (some 200 records of 300 bp) keep those small, and four slots a thread keep every
    // thread fed while the oldest chunk waits for its writer. A row is some 3.4 kB whatever
    // the record's length, so short records are also counted: at most 256 a chunk keeps the
    // rows in flight under some 60 MB on 15 threads.
    static constexpr std::size_t chunk_bytes = std::size_t{64} << 10;
    static constexpr std::size_t first_chunk_bytes = std::size_t{8} << 10;
    static constexpr std::size_t chunk_records = 256;
    static constexpr std::size_t slots_per_thread = 4;
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    struct slot {
        fasta_text_block block;      // the chunk's text, cut at record starts
        std::string input;           // its input's name, for messages
        std::uint64_t first = 0;     // the index of its first record
        std::string text;            // its rows, kept for the next chunk of the slot
        bool done = false;           // computed, not yet written
        std::exception_ptr failure;  // what ended it early (its rows before it are in `text`)
    };

    // The calling thread (holding `hold`) computes chunks and, without a writer thread,
    // writes them, until `ready` or a failure. While reading is still to come and a writer
    // thread writes, the main thread takes a chunk only when more wait than the pool has
    // threads: a chunk of its holds up the reading, and with it the pool, for its whole time.
    template <class Ready>
    void help_until(std::unique_lock<std::mutex>& hold, Ready ready) {
        while (!failure_ && !stop_ && !ready()) {
            if (!has_writer_ && written_ < produced_ && slots_[written_ % slots_.size()].done) {
                write_one(hold);
            } else if (next_compute_ + (has_writer_ ? pool_.size() : 0) < produced_ ||
                       (closed_ && next_compute_ < produced_)) {
                compute_one(hold);
            } else {
                wake_main_.wait(hold);
            }
        }
    }

    void compute_loop() {
        std::unique_lock hold(mutex_);
        for (;;) {
            wake_work_.wait(
                hold, [&] { return failure_ || stop_ || closed_ || next_compute_ < produced_; });
            if (failure_ || stop_) return;
            if (next_compute_ < produced_) {
                compute_one(hold);
            } else if (closed_) {
                return;
            }
        }
    }

    void write_loop() {
        std::unique_lock hold(mutex_);
        for (;;) {
            wake_writer_.wait(hold, [&] {
                return failure_ || stop_ || (closed_ && written_ == produced_) ||
                       (written_ < produced_ && slots_[written_ % slots_.size()].done);
            });
            if (failure_ || stop_ || written_ == produced_) return;
            write_one(hold);
        }
    }

    void compute_one(std::unique_lock<std::mutex>& hold) {
        const std::uint64_t k = next_compute_++;
        slot& s = slots_[k % slots_.size()];
        const bool wanted = k < failed_chunk_;  // no chunk after a failed one is written
        hold.unlock();
        std::exception_ptr failed;
        s.text.clear();
        if (wanted) {
            try {
                record_source::read_block(
                    s.block, s.input, s.first,
                    [&](const fasta_record& r, std::uint64_t i) { make_(r, i, s.text); });
            } catch (...) {
                failed = std::current_exception();
            }
        }
        hold.lock();
        s.done = true;
        s.failure = failed;
        if (failed && k < failed_chunk_) {
            failed_chunk_ = k;
            wake_main_.notify_one();  // nothing more to read
        }
        if (k == written_) {  // the next to be written
            if (has_writer_) {
                wake_writer_.notify_one();
            } else {
                wake_main_.notify_one();
            }
        }
    }

    void write_one(std::unique_lock<std::mutex>& hold) {
        slot& s = slots_[written_ % slots_.size()];
        hold.unlock();
        std::exception_ptr failed;
        try {
            out_.write(s.text);
        } catch (...) {
            failed = std::current_exception();
        }
        hold.lock();
        s.done = false;
        ++written_;
        if (failed) {
            fail(failed);
        } else if (s.failure) {
            fail(std::exchange(s.failure, nullptr));
        }
        wake_main_.notify_one();
    }

    // Keeps the first failure and stops every thread (the mutex held).
    void fail(std::exception_ptr e) {
        if (!failure_) failure_ = std::move(e);
        wake_all();
    }
    void wake_all() {
        wake_work_.notify_all();
        wake_writer_.notify_all();
        wake_main_.notify_all();
    }

    record_source& source_;
    output_sink& out_;
    worker_pool& pool_;
    row_maker make_;
    std::vector<slot> slots_;
    std::mutex mutex_;
    std::condition_variable wake_work_, wake_writer_, wake_main_;
    std::uint64_t produced_ = 0;         // chunks read
    std::uint64_t next_compute_ = 0;     // chunks handed to a thread to compute
    std::uint64_t written_ = 0;          // chunks written
    std::uint64_t failed_chunk_ = none;  // the first chunk known to have failed
    bool closed_ = false;                // no more chunks come
    bool stop_ = false;                  // the run is being left
    bool has_writer_ = false;
    std::exception_ptr failure_;
};

// An unnamed temporary file in $TMPDIR (or /tmp): removed from the folder at once, so that
// nothing is left behind however the process ends.
class spill_file {
  public:
    spill_file() {
        const char* env = std::getenv("TMPDIR");
        folder_ = env && *env ? env : "/tmp";
        std::string pattern = folder_ + "/tandrel-table-XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) fail("cannot create");
        ::unlink(pattern.c_str());
    }
    ~spill_file() { ::close(fd_); }
    spill_file(const spill_file&) = delete;
    spill_file& operator=(const spill_file&) = delete;

    // Appends `text`; returns its offset.
    std::uint64_t append(std::string_view text) {
        const std::uint64_t at = size_;
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail("cannot write");
            done += static_cast<std::size_t>(n);
        }
        size_ += text.size();
        return at;
    }

    void read(std::uint64_t offset, std::size_t size, std::string& out) {
        const std::size_t start = out.size();
        out.resize(start + size);
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::pread(fd_, out.data() + start + done, size - done,
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) fail("cannot read");
            done += static_cast<std::size_t>(n);
        }
    }

  private:
    [[noreturn]] void fail(const char* what) const {
        throw cli_failure(exit_bad_input, std::string(what) + " the temporary table in '" +
                                              folder_ + "' (the column layout needs about " +
                                              "the table's size there; --layout rows does not): " +
                                              std::strerror(errno));
    }
    std::string folder_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The column layout: line 0 is ",name1,name2,", line j "fj,v,v,". Each batch contributes
// one piece to every line; pieces stay in memory until a second batch comes.
class column_table {
  public:
    static constexpr std::size_t lines = feature_count + 1;
    using batch_pieces = std::array<std::string, lines>;

    /// Takes the batch's pieces; the first batch's are kept (moved from), later ones go to
    /// the temporary file and are left for the caller to refill.
    void add(batch_pieces& pieces) {
        if (!spill_ && !held_.empty()) {
            spill_.emplace();
            for (auto& held : held_) spill(held);
            held_.clear();
        }
        if (spill_) {
            spill(pieces);
        } else {
            held_.push_back(std::move(pieces));
        }
    }

    /// Writes the lines in order; a group of lines is put together on every thread while the
    /// group before it is written.
    void write(output_sink& out, worker_pool& pool) {
        constexpr std::size_t group = 32;
        std::array<std::vector<std::string>, 2> texts;
        for (auto& t : texts) t.resize(group);
        std::future<void> writing;  // after `texts`: joined before they go
        int k = 0;
        for (std::size_t first = 0; first < lines; first += group, k ^= 1) {
            interrupt_guard::check();  // a large table takes a while to assemble
            const std::size_t count = std::min(group, lines - first);
            auto& text = texts[k];
            pool.run(count, [&](std::size_t i) { line(first + i, text[i]); });
            if (writing.valid()) writing.get();
            const auto put = [&out, &text, count] {
                for (std::size_t i = 0; i < count; ++i) out.write(text[i]);
            };
            try {
                writing = std::async(std::launch::async, put);
            } catch (const std::system_error&) {
                put();  // no thread for it (a limit on threads): written here
            }
        }
        if (writing.valid()) writing.get();
    }

  private:
    // Line j, as the lines of every batch make it (pread at distinct offsets: any thread).
    void line(std::size_t j, std::string& text) const {
        text.clear();
        if (j == 0) {
            text += ',';
        } else {
            text += 'f';
            text += std::to_string(j);
            text += ',';
        }
        for (const auto& held : held_) text += held[j];
        for (const auto& [offset, size] : pieces_[j]) spill_->read(offset, size, text);
        text += '\n';
    }

    void spill(const batch_pieces& pieces) {
        for (std::size_t j = 0; j < lines; ++j) {
            pieces_[j].emplace_back(spill_->append(pieces[j]), pieces[j].size());
        }
    }

    std::vector<batch_pieces> held_;
    mutable std::optional<spill_file> spill_;
    std::array<std::vector<std::pair<std::uint64_t, std::size_t>>, lines> pieces_;
};

// Index i of a feature file's name "res<i>.csv" (i in decimal without leading zeros), or
// nothing.
std::optional<unsigned long long> feature_file_index(const std::string& name) {
    const auto prefix = domain::feature_file_prefix, suffix = domain::feature_file_suffix;
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix)) {
        return {};
    }
    const std::string digits =
        name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return {};
    unsigned long long i = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
    if (ec != std::errc() || end != digits.data() + digits.size()) return {};
    return i;
}

// The folder's res<i>.csv for i >= count were left by an earlier run with more records; they
// would pass for this run's. They are removed, and the removal is reported.
void remove_older_feature_files(const std::filesystem::path& dir, unsigned long long count,
                                bool quiet) {
    std::vector<std::pair<unsigned long long, std::filesystem::path>> stale;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const auto i = feature_file_index(entry.path().filename().string());
        if (i && *i >= count && entry.is_regular_file(ec)) stale.emplace_back(*i, entry.path());
    }
    if (stale.empty()) return;
    std::sort(stale.begin(), stale.end());
    for (const auto& [i, path] : stale) {
        if (!std::filesystem::remove(path, ec) && ec) {
            throw cli_failure(exit_bad_input, "cannot remove the older feature file '" +
                                                  path.string() + "': " + ec.message());
        }
    }
    if (quiet) return;
    std::fprintf(
        stderr,
        "tandrel: removed %zu feature file%s of an earlier run from '%s' (%s%s), "
        "which this run's %llu record%s did not replace\n",
        stale.size(), stale.size() == 1 ? "" : "s", dir.string().c_str(),
        stale.front().second.filename().string().c_str(),
        stale.size() == 1 ? "" : (" to " + stale.back().second.filename().string()).c_str(), count,
        count == 1 ? "" : "s");
}

// The column layout's values, a batch at a time, into `columns`; the number of records.
// Three stages run side by side: the main thread reads batch i + 1 (reading stays on the main
// thread, where a signal cuts a blocked read of standard input short), the pool computes and
// transposes batch i, and a writer thread, started once, hands the batches before it to the
// table. A batch's pieces are made into one of three sets of buffers, kept from batch to
// batch. `compute(record, index, values)` gives the workspace of the record's vector.
template <class Compute>
std::uint64_t compute_columns(record_source& source, column_table& columns, worker_pool& pool,
                              const Compute& compute) {
    const bool pipelined = pool.size() > 1;
    // being made, being written, waiting to be written
    std::array<column_table::batch_pieces, 3> texts;
    // The batch by feature, reused (computes run one by one): the values and the whole
    // thousandths of the PseKNC ones.
    std::vector<double> by_feature;
    std::vector<std::uint16_t> thousandths_by_feature;
    // Records a pool item computes, then transposes: up to 32, fewer in a small batch, so
    // that every thread has a few items of it.
    constexpr std::size_t max_chunk = 32;
    const auto chunk_for = [&](std::size_t n) {
        return std::clamp<std::size_t>(n / (4 * std::size_t{pool.size()}), 1, max_chunk);
    };
    // Begins computing one batch on the pool; `end_batch` helps with what is left and
    // formats it. Few joins of the threads per batch: each waits for the slowest.
    constexpr auto values = static_cast<std::size_t>(feature_count);
    constexpr auto counted = static_cast<std::size_t>(pseknc_value_count);
    const auto begin_batch = [&](const std::vector<fasta_record>& batch, std::uint64_t first) {
        const std::size_t n = batch.size();
        const std::size_t chunk = chunk_for(n);
        const std::size_t chunks = (n + chunk - 1) / chunk;
        // The batch's values by feature, computed in chunks of records and transposed chunk
        // by chunk, so that each vector's cache lines are read once rather than once per
        // feature.
        by_feature.resize(values * n);  // kept between batches
        thousandths_by_feature.resize(counted * n);
        pool.start(chunks, [&, n, first, chunk](std::size_t c) {
            thread_local std::vector<double> vectors(max_chunk * values);
            thread_local std::vector<std::uint16_t> counts(max_chunk * counted);
            const std::size_t begin = c * chunk, end = std::min(n, begin + chunk);
            for (std::size_t r = begin; r < end; ++r) {
                const auto& work = compute(
                    batch[r], first + r, std::span(vectors).subspan((r - begin) * values, values));
                std::copy(work.thousandths.begin(), work.thousandths.end(),
                          counts.begin() + static_cast<std::ptrdiff_t>((r - begin) * counted));
            }
            for (std::size_t j = 0; j < values; ++j) {
                for (std::size_t r = begin; r < end; ++r) {
                    by_feature[j * n + r] = vectors[(r - begin) * values + j];
                }
            }
            for (std::size_t j = 0; j < counted; ++j) {
                for (std::size_t r = begin; r < end; ++r) {
                    thousandths_by_feature[j * n + r] = counts[(r - begin) * counted + j];
                }
            }
        });
    };
    const auto end_batch = [&](const std::vector<fasta_record>& batch,
                               column_table::batch_pieces& pieces) {
        pool.wait();
        const std::size_t n = batch.size();
        pool.run(pieces.size(), [&](std::size_t j) {
            std::string& piece = pieces[j];
            piece.clear();
            if (j == 0) {
                for (const auto& r : batch) {
                    piece += r.name;
                    piece += ',';
                }
                return;
            }
            const auto v = std::span(by_feature).subspan((j - 1) * n, n);
            if (j - 1 < counted) {
                append_table_values(piece, v,
                                    std::span(thousandths_by_feature).subspan((j - 1) * n, n), ',',
                                    false);
            } else {
                append_table_values(piece, v, ',', false);
            }
        });
    };

    // The pool's threads compute batch i while this one reads batch i + 1 and then helps
    // with what is left (on one thread: reads, then computes). A set of buffers is refilled
    // only once the write of the batch that used it last has ended.
    std::optional<write_queue> writer;
    if (pipelined) {
        try {
            writer.emplace();
        } catch (const std::system_error&) {
            // No thread for the writes (a limit on threads): they are made here, in turn.
        }
    }
    // Declared after everything the pool's items use: unwinding stops the items first.
    struct stop_items {
        worker_pool& pool;
        ~stop_items() { pool.cancel(); }
    } stop{pool};
    std::uint64_t index = 0;  // of the batch's first record
    std::size_t size = first_batch_records;
    std::vector<fasta_record> current = source.next_batch(size);
    std::size_t batches = 0;  // given to the writer
    while (!current.empty()) {
        interrupt_guard::check();
        // Without the writer thread one set is all a batch needs (and less memory to touch).
        const std::size_t sets = writer ? texts.size() : 1;
        column_table::batch_pieces& pieces = texts[batches % sets];
        if (writer && batches >= sets) writer->wait_for(batches + 1 - sets);
        begin_batch(current, index);
        size = std::min(batch_records, 2 * size);
        std::vector<fasta_record> next;
        if (!source.failed()) next = source.next_batch(size);
        end_batch(current, pieces);
        if (writer) {
            writer->push([&columns, &pieces] { columns.add(pieces); });
        } else {
            columns.add(pieces);
        }
        ++batches;
        index += current.size();
        current = std::move(next);
    }
    if (writer) writer->wait_all();
    return index;
}

void run_features(const features_options& o) {
    keep_freed_memory();  // the rows' buffers come and go on every thread
    if (o.print_example) {
        output_sink out(o.output);
        out.write(example_text("\n") + "\n");
        out.commit();
        return;
    }
    if (o.example && !o.inputs.empty()) {
        throw cli_failure(exit_usage, "--example takes no FASTA files");
    }
    std::filesystem::path dir;
    if (!o.feature_dir.empty()) {
        dir = o.feature_dir;
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec || !std::filesystem::is_directory(dir)) {
            throw cli_failure(exit_bad_input, "cannot use feature folder '" + o.feature_dir +
                                                  "': " + (ec ? ec.message() : "not a folder"));
        }
    }
    std::optional<staged_feature_files> staged;
    if (!dir.empty()) staged.emplace(dir);
    const bool rows = o.layout == "rows";
    output_sink out(o.output, o.inputs);
    column_table columns;
    record_source source(o);
    std::uint64_t index = 0;  // of the batch's first record
    if (rows) out.write(feature_row_header());
    worker_pool pool(thread_count(o.threads));
    say_thread_shortfall(pool, false);

    // One record's vector into `v`, and its feature file; the thread's workspace keeps the
    // whole thousandths of its PseKNC values until the next record.
    const auto compute = [&](const fasta_record& r, std::uint64_t i,
                             std::span<double> v) -> const feature_workspace& {
        thread_local feature_workspace work;
        feature_vector_into(r.sequence, work, std::span<double, feature_count>(v.data(), v.size()));
        if (!dir.empty()) {
            try {
                write_feature_file(staged->path() / domain::feature_file_name(i), v);
            } catch (const file_error& e) {
                throw cli_failure(exit_bad_input, e.what());
            }
        }
        return work;
    };
    if (rows) {
        row_stream stream(source, out, pool,
                          [&](const fasta_record& r, std::uint64_t i, std::string& text) {
                              thread_local std::array<double, feature_count> v;
                              const auto& work = compute(r, i, v);
                              append_feature_row(text, r.name, v, work.thousandths);
                          });
        index = stream.run();
    } else {
        index = compute_columns(source, columns, pool, compute);
    }
    interrupt_guard::check();
    source.rethrow_error();
    if (!rows) columns.write(out, pool);
    interrupt_guard::check();
    if (staged) {
        staged->publish();
        remove_older_feature_files(dir, index, o.quiet);
    }
    out.commit();
}
}  // namespace

void add_features_command(CLI::App& app) {
    auto o = std::make_shared<features_options>();
    auto* cmd = app.add_subcommand(
        "features",
        "Compute the 550 feature values of every FASTA record (PseKNC, lambda 0..50, "
        "and 16 Markov values)");
    cmd->add_option("fasta", o->inputs, "FASTA files, plain or gzip; '-' or none: standard input");
    cmd->add_option("-o,--output", o->output, "write the table to FILE instead of standard output");
    cmd->add_option("--feature-dir", o->feature_dir,
                    "also write one feature file per record, DIR/res<i>.csv (i from 0); older "
                    "res<i>.csv beyond this run's records are removed");
    cmd->add_option("--layout", o->layout,
                    "columns: the window's feature table (one column per record; needs about "
                    "the table's size in $TMPDIR for large inputs); rows: one line per record, "
                    "streamed")
        ->check(CLI::IsMember({"columns", "rows"}))
        ->capture_default_str();
    add_threads_option(*cmd, o->threads, "threads to compute with; the output is the same");
    cmd->add_flag("-q,--quiet", o->quiet,
                  "no note of older feature files removed from --feature-dir");
    cmd->add_flag("--example", o->example, "use the built-in example (SC_1, SC_2) as input");
    cmd->add_flag("--print-example", o->print_example,
                  "print the built-in example as FASTA and exit");
    cmd->callback([o] { run_features(*o); });
}

}  // namespace tandrel::cli
