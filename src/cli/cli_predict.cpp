// `tandrel predict`: the whole road from FASTA to one verdict per record. A model whose file
// the program reads (the species' sequence model, the module's feature-file model) is
// evaluated here on the threads of one pool, each record from its letters to its
// probability in one pass, computing only what the model reads; otherwise each batch's
// vectors go to the predictor module in one call, in memory. Feature files are written only
// for a module that reads nothing else (p0..p3) or when the user keeps them (--feature-dir).
//
// The module's start (the interpreter and its import, some 45 ms) need not hold the records
// up: for the sequence model, with files as input, the interpreter starts on a thread of its
// own while this one reads the model's file and the records and the pool scores them; the
// verdicts are written once the module has named that model and its threshold, or the run
// starts again the usual way when it names another.
#include <CLI/CLI.hpp>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/commands.hpp"
#include "cli/feature_folder.hpp"
#include "cli/csv_field.hpp"
#include "cli/input_files.hpp"
#include "cli/interrupt_guard.hpp"
#include "cli/organism_option.hpp"
#include "cli/package_option.hpp"
#include "cli/predict_progress.hpp"
#include "cli/temporary_folder.hpp"
#include "cli/threads_option.hpp"
#include "features/fasta_reader.hpp"
#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"
#include "features/genome_windows.hpp"
#include "engine/api.hpp"
#include "engine/feature_batch.hpp"
#include "engine/organisms.hpp"
#include "engine/predictor_module.hpp"
#include "models/feature_model.hpp"
#include "models/scan_model.hpp"
#include "models/sequence_model.hpp"
#include "base/atomic_file.hpp"
#include "base/domain.hpp"
#include "features/feature_table.hpp"
#include "base/message_text.hpp"

namespace fs = std::filesystem;

namespace tandrel::cli {

namespace {

using engine::predictor_error;
using engine::predictor_module;

struct predict_options {
    std::string species;
    std::vector<std::string> inputs;
    std::string output;
    std::string package;
    std::string model;        ///< "sequence", "features", "module" or "" (the best the module has)
    std::string feature_dir;  ///< keep the feature files here
    int batch_size = 1000;
    unsigned threads = 0;
    std::size_t window = 0;  ///< scan width in bases; 0: each record whole
    std::size_t step = 0;    ///< scan step; 0: the width
    bool quiet = false;
    bool header = false;
    bool model_column = false;
};

bool stop_requested() {
    return interrupt_guard::interrupted();
}

// How the module is asked.
enum class route {
    sequence,         // score_sequences + sequence_threshold
    feature_vectors,  // score_vectors + threshold
    feature_files,    // p<k> per feature file (+ score_files and threshold when offered)
};

// A model evaluated here, as the pool's threads call it: the probability of one record from
// its letters and, when the model reads them, its file units (empty otherwise).
struct program_model {
    const models::sequence_model* sequence = nullptr;
    const models::feature_model* features = nullptr;
    double probability(const std::string& letters, std::span<const double> units) const {
        return features != nullptr ? features->probability(units) : sequence->probability(letters);
    }
};

// The loaded predictor, checked once before any verdict is written.
class predictor {
  public:
    /// `preloaded`, when given, brings the module's sequence-model file as read on another
    /// thread (or its failure), instead of reading it here.
    predictor(const predict_options& o, const std::string& package, int species,
              const std::shared_future<std::shared_ptr<const models::sequence_model>>* preloaded)
        : species_(species) {
        try {
            module_ = &predictor_module::load(package);
            choose_route(o, package, preloaded);
            if (!o.quiet) say_model(package);
        } catch (const predictor_error& e) {
            throw cli_failure(exit_predictor, e.what());
        }
    }

    /// "sequence" or "features": which model answers.
    const char* model_kind() const { return route_ == route::sequence ? "sequence" : "features"; }
    bool gives_probabilities() const { return probabilities_; }
    bool needs_files() const { return route_ == route::feature_files; }
    /// True when the model is evaluated here (`probability`), not by the module (`classify`).
    bool in_program() const { return sequence_model_ || feature_model_; }
    /// True when the model reads the 550 values of a record (in file units).
    bool reads_vectors() const { return route_ != route::sequence; }
    double threshold() const { return threshold_; }
    /// The sequence model evaluated here, when that is the route (else nullptr).
    const models::sequence_model* program_sequence_model() const {
        return route_ == route::sequence ? sequence_model_.get() : nullptr;
    }

    /// The model evaluated here (see `in_program`).
    program_model program() const { return {sequence_model_.get(), feature_model_.get()}; }

    /// Labels (0: no origin) and, when the model gives them, probabilities of one batch.
    /// `files` names the batch's feature files (route feature_files only).
    void classify(const std::vector<std::string>& sequences,
                  const std::vector<std::vector<double>>& vectors,
                  const std::vector<std::string>& files, std::vector<int>& labels,
                  std::vector<double>& probabilities) {
        labels.assign(sequences.size(), 0);
        probabilities.clear();
        if (route_ == route::feature_files) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                interrupt_guard::check();
                try {
                    labels[i] = module_->label(species_, files[i]) != 0;
                } catch (const predictor_error& e) {
                    failed_ = i;
                    throw;
                }
            }
            if (!probabilities_) return;
            probabilities = module_->score_files(species_, files);
            for (std::size_t i = 0; i < files.size(); ++i) {
                // Two answers of one module must agree, or neither can be trusted.
                if ((probabilities[i] >= threshold_) != (labels[i] != 0)) {
                    failed_ = i;
                    char p[64];
                    std::snprintf(p, sizeof p, "%.6g", probabilities[i]);
                    throw predictor_error("pelvex.p" + std::to_string(species_) + " says " +
                                          (labels[i] ? "origin" : "no origin") +
                                          " but pelvex.score_files gives " + p +
                                          " against the threshold " + std::to_string(threshold_));
                }
            }
            return;
        }
        probabilities = route_ == route::sequence
                            ? module_->score_sequences(species_, sequences, vectors)
                            : module_->score_vectors(species_, vectors);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            labels[i] = probabilities[i] >= threshold_;
        }
    }

    /// Index in the last batch of the record whose call failed, if one did.
    std::optional<std::size_t> failed() const { return failed_; }
    void clear_failure() { failed_.reset(); }

  private:
    void choose_route(
        const predict_options& o, const std::string& package,
        const std::shared_future<std::shared_ptr<const models::sequence_model>>* preloaded) {
        const std::string species_name = species_binomial(species_);
        const bool sequence_model = module_->has("score_sequences") &&
                                    module_->has("sequence_threshold") &&
                                    module_->has_sequence_model(species_);
        // The module's own model file, where the scan finds it, read once: it says whether it
        // is the default for predict, and it is what the program evaluates.
        std::shared_ptr<const models::sequence_model> file_model;
        const auto model_path = models::sequence_model_file(package, species_);
        const auto load_file_model = [&] {
            if (file_model || !model_path) return;
            try {
                file_model = preloaded ? preloaded->get()
                                       : std::make_shared<const models::sequence_model>(
                                             models::sequence_model::load(*model_path));
            } catch (const models::model_error& e) {
                throw predictor_error(e.what());
            }
        };
        // Without --model, the sequence model answers when its file names it the default for
        // predict (the model that validated best on single sequences).
        bool sequence_default = sequence_model;
        if (o.model.empty() && sequence_model) {
            load_file_model();
            if (file_model) sequence_default = file_model->default_for("predict");
        }
        if (o.model == "sequence" || (o.model.empty() && sequence_default)) {
            if (!sequence_model) {
                throw predictor_error("the predictor module in " + package +
                                      " has no sequence model for " + species_name);
            }
            route_ = route::sequence;
            threshold_ = module_->threshold(species_, "sequence");
            probabilities_ = true;
            // The module's own model file, when it has one where the scan finds it, is
            // evaluated in C++ (the same probabilities, many times faster than in Python).
            load_file_model();
            if (file_model && file_model->species_index() == species_ &&
                file_model->threshold() == threshold_) {
                sequence_model_ = std::move(file_model);
                model_file_ = *model_path;
            }
            return;
        }
        if (module_->has("score_vectors") && module_->has("threshold")) {
            route_ = route::feature_vectors;
            threshold_ = module_->threshold(species_, "features");
            probabilities_ = true;
            // As the sequence model: the module's own file, evaluated here, unless the
            // module itself is asked for.
            if (o.model != "module") {
                try {
                    feature_model_ = models::module_feature_model(package, species_, threshold_);
                } catch (const models::model_error& e) {
                    throw predictor_error(e.what());
                }
                if (feature_model_) model_file_ = *models::feature_model_file(package, species_);
            }
            return;
        }
        const std::string function = "p" + std::to_string(species_);
        if (!module_->has(function.c_str())) {
            throw predictor_error("the predictor module in " + package + " has no function '" +
                                  function + "'");
        }
        route_ = route::feature_files;
        // Probabilities only with the threshold they are checked against.
        probabilities_ = module_->has("score_files") && module_->has("threshold");
        if (probabilities_) threshold_ = module_->threshold(species_, "features");
    }

    void say_model(const std::string& package) {
        // Which evaluator answers: the program, from the module's model file, or the module.
        if (in_program()) {
            std::fprintf(stderr, "tandrel: %s model of %s (%s, evaluated by tandrel)\n",
                         model_kind(), species_binomial(species_).c_str(),
                         message_text(model_file_.string(), std::string::npos).c_str());
        } else {
            std::fprintf(stderr, "tandrel: %s model of %s (pelvex from %s)\n", model_kind(),
                         species_binomial(species_).c_str(),
                         message_text(package, std::string::npos).c_str());
        }
        const char* function = route_ == route::sequence && module_->has("sequence_warning")
                                   ? "sequence_warning"
                                   : "warning";
        const std::string warning = warning_line(module_->text(function, species_));
        if (!warning.empty()) std::fprintf(stderr, "tandrel: %s\n", warning.c_str());
    }

    predictor_module* module_ = nullptr;
    int species_;
    route route_ = route::feature_files;
    std::shared_ptr<const models::sequence_model> sequence_model_;  ///< evaluated here, when set
    std::shared_ptr<const models::feature_model> feature_model_;    ///< evaluated here, when set
    fs::path model_file_;  ///< the file of the model evaluated here
    double threshold_ = 0.5;
    bool probabilities_ = false;
    std::optional<std::size_t> failed_;
};

// One batch of records on its way to the verdict lines.
struct batch {
    std::vector<std::string> names, sources, sequences;
    void clear() {
        names.clear();
        sources.clear();
        sequences.clear();
    }
};

// One verdict line: name,P or name,N, then the probability when there is one and the model's
// kind when asked for (`kind` not null).
void append_verdict_line(std::string& text, const std::string& name, bool origin,
                         std::optional<double> probability, const char* kind) {
    text += csv_field(name);
    text += origin ? ",P" : ",N";
    if (probability) {
        char number[32];
        std::snprintf(number, sizeof number, ",%.4f", *probability);
        text += number;
    }
    if (kind != nullptr) {
        text += ',';
        text += kind;
    }
    text += '\n';
}

// The thread that starts the interpreter, imports the module and then makes every call of
// it, so that the main thread can read records meanwhile. Python takes signals on the thread
// that started it: the guard hands each signal on to this one, so that Ctrl-C still ends a
// long call of the module (a sleep, a read) where it runs.
class module_thread {
  public:
    module_thread() : thread_([this] { serve(); }) {
        interrupt_guard::wake_on_signal(thread_.native_handle());
    }
    ~module_thread() {
        interrupt_guard::stop_waking();
        {
            const std::lock_guard lock(mutex_);
            quit_ = true;
        }
        ready_.notify_one();
        thread_.join();
    }
    module_thread(const module_thread&) = delete;
    module_thread& operator=(const module_thread&) = delete;

    /// Runs `f` on the module's thread, after the tasks before it; its result (or its
    /// exception) comes in the future.
    template <class F>
    std::future<std::invoke_result_t<F>> post(F f) {
        using result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<result()>>(std::move(f));
        auto answer = task->get_future();
        {
            const std::lock_guard lock(mutex_);
            tasks_.emplace_back([task] { (*task)(); });
        }
        ready_.notify_one();
        return answer;
    }

  private:
    void serve() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    std::thread thread_;  // last: it starts once the members it uses exist
};

// The predictor, made on the module's thread or on this one.
struct module_answer {
    module_thread* host = nullptr;  ///< where the module runs; nullptr: on this thread
    std::future<std::unique_ptr<predictor>> future;
    std::unique_ptr<predictor> model;
    std::exception_ptr failure;  ///< why there is no predictor, once the future said so

    bool ready() const {
        return model || failure ||
               future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    /// The predictor, once the module has started (rethrows its failure, every time).
    predictor& get() {
        if (!model && !failure) {
            try {
                model = future.get();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) std::rethrow_exception(failure);
        return *model;
    }
    /// Runs `f` where the module's calls are made, and waits for it.
    template <class F>
    void call(F f) {
        if (host == nullptr) return f();
        host->post(std::move(f)).get();
    }
};

// Thrown when the module names another model than the one read ahead of it.
struct module_chose_otherwise {};

// The module's sequence model, read from its file on another thread.
struct model_read_ahead {
    std::function<bool()> ready;  ///< true once read (or failed)
    /// Waits for it: nullptr when it could not be read or is not the model the module would
    /// name.
    std::function<const models::sequence_model*()> get;
};

// Calls `visit(record, source)` for every record of readers opened before, as
// for_each_record does for paths.
void for_each_opened_record(
    std::vector<fasta_reader>& readers,
    const std::function<void(fasta_record&, const std::string& source)>& visit) {
    try {
        for (auto& reader : readers) {
            while (auto record = reader.next()) {
                interrupt_guard::check();
                visit(*record, reader.display_name());
            }
        }
    } catch (const fasta_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    } catch (const file_error& e) {
        throw cli_failure(exit_bad_input, e.what());
    }
}

// A scan reads N and the IUPAC codes, so that a genome's gaps cost only their windows.
fasta_dialect predict_dialect(const predict_options& o) {
    fasta_dialect dialect = command_line_dialect();
    if (o.window != 0) dialect.sequence_letters = genome_dialect().sequence_letters;
    return dialect;
}

// Verdicts not yet written while the module starts, at most this many bytes; then the reading
// waits for it.
constexpr std::size_t held_verdicts_limit = std::size_t{8} << 20;

// The records of the inputs to their verdicts. `answer` gives the predictor; `guess_model`,
// when given, gives the module's sequence model read from its file (nullptr when that is not
// the model the module would name), evaluated while the module is still starting (from
// `readers`, opened before it started): the verdicts are held until the module names the
// same model and threshold, then written as if it had answered first. Returns false, having
// written nothing, when it names another (run again without a guess).
bool predict_records(const predict_options& o, worker_pool& pool, module_answer& answer,
                     const model_read_ahead* guess_model, std::vector<fasta_reader>* readers) {
    predictor* model = guess_model != nullptr ? nullptr : &answer.get();
    // The model read ahead, waited for when first needed (the first group of records).
    const models::sequence_model* guess = nullptr;
    const auto the_guess = [&] {
        if (guess == nullptr) {
            guess = guess_model->get();
            if (guess == nullptr) throw module_chose_otherwise{};
        }
        return guess;
    };

    // Feature files never go to the working directory, where res*.csv may be the user's.
    std::optional<temporary_folder> work;
    std::optional<staged_feature_files> staged;
    std::optional<engine::feature_files> files;
    std::optional<output_sink> out;
    std::optional<predict_progress> progress;
    std::string held;  // verdict text while the module starts
    std::size_t held_records = 0;
    // Everything a user sees comes once the module has answered, in the order it always had.
    const auto open_outputs = [&] {
        say_thread_shortfall(pool, o.quiet);
        if (!o.feature_dir.empty()) {
            std::error_code ec;
            fs::create_directories(o.feature_dir, ec);
            if (ec || !fs::is_directory(o.feature_dir)) {
                throw cli_failure(exit_bad_input, "cannot use feature folder '" + o.feature_dir +
                                                      "': " + (ec ? ec.message() : "not a folder"));
            }
            // Made aside and moved in on success: a failed run leaves the folder as it was.
            staged.emplace(o.feature_dir);
            files = engine::feature_files{staged->path(), 0};
        } else if (model->needs_files()) {
            work.emplace("tandrel-predict-");
            files = engine::feature_files{work->path(), 0};
        }
        out.emplace(o.output, o.inputs);
        if (o.header) {
            std::string line = "name,verdict";
            if (model->gives_probabilities()) line += ",probability";
            if (o.model_column) line += ",model";
            out->write(line + "\n");
        }
        progress.emplace(o.quiet);
    };
    const auto emit = [&](std::string_view text, std::size_t records) {
        if (!out) {
            held += text;
            held_records += records;
            return;
        }
        out->write(text);
        for (std::size_t i = 0; i < records; ++i) progress->set_value(0);
    };
    // Once the module has answered (at once when `wait`, or when the held text is full): the
    // held verdicts go out when it names the model read ahead of it, or the run starts again.
    const auto settle = [&](bool wait) {
        if (model != nullptr) return;
        if (!wait && held.size() < held_verdicts_limit && !answer.ready()) return;
        predictor& named = answer.get();
        interrupt_guard::check();
        if (named.program_sequence_model() != the_guess()) throw module_chose_otherwise{};
        model = &named;
        open_outputs();
        emit(held, held_records);
        std::string().swap(held);
    };
    // While the module starts, the guess answers as the module's own model file would.
    const auto in_program = [&] { return model == nullptr || model->in_program(); };
    const auto reads_vectors = [&] { return model != nullptr && model->reads_vectors(); };
    const auto threshold = [&] {
        return model != nullptr ? model->threshold() : the_guess()->threshold();
    };
    const auto model_kind = [&] { return model != nullptr ? model->model_kind() : "sequence"; };
    if (model != nullptr) open_outputs();

    std::atomic<bool> stopped{false};
    std::size_t done = 0;  // records whose verdicts are written
    const std::size_t batch_size = static_cast<std::size_t>(o.batch_size);
    std::size_t read = 0;  // records read (windows, with --window)

    // A model evaluated here: records go to the pool in groups that grow from one batch to
    // many (each group is one wait for every thread of the pool), and each of the pool's
    // threads takes a record from its letters to its verdict line, its 550 values only when
    // the model or the feature files need them. The pool's threads start on a group at once
    // and the main thread reads the next one meanwhile, then helps with what is left.
    //
    // What is written before a failure is what batches of --batch-size records, each
    // evaluated while the next was read, always wrote: the verdicts of every batch before
    // the one read when the next batch's reading failed, or before the batch of a record the
    // model failed on once the batch after it was read.
    struct group {
        std::vector<std::string> names, sources, sequences;
        std::size_t first = 0;                   // its first record's number in the run
        std::size_t letters = 0;                 // letters of its records
        std::vector<std::string> text;           // verdict lines by item of the pool
        std::vector<std::uint32_t> line_length;  // by record
        std::vector<std::exception_ptr> errors;  // by record
    };
    constexpr std::size_t chunk = 8;  // records per item of the pool
    constexpr std::size_t most_records_at_once = 16384;
    constexpr std::size_t most_letters_at_once = std::size_t{32} << 20;
    group b;        // the records being read
    group running;  // the records the pool works on meanwhile
    bool in_flight = false;
    std::size_t group_size = batch_size;   // records handed to the pool at once
    std::size_t started = 0;               // records handed to the pool
    std::size_t checked = 0;               // records evaluated without failure, in order
    std::string unwritten;                 // their verdict lines from `unwritten_first`
    std::size_t unwritten_first = 0;       // record of `lengths[0]`
    std::size_t text_cursor = 0;           // bytes of `unwritten` written
    std::vector<std::uint32_t> lengths;    // line length of records from `unwritten_first`
    bool input_ended = false;              // every record read
    std::optional<std::size_t> failed_at;  // the first record the model failed on
    std::exception_ptr model_failure;      // and how
    // On the way out by an exception, the pool's threads let go of the records first (before
    // the records above are gone).
    struct cancel_on_exit {
        worker_pool& pool;
        ~cancel_on_exit() { pool.cancel(); }
    } cancel{pool};

    // Writes the verdicts of the records before `end` that are evaluated, none from the batch
    // of a failed record on.
    const auto write_until = [&](std::size_t end) {
        // Whole batches only, as a batch's verdicts went out once all of it was evaluated
        // (the last, short one once the input has ended and all is evaluated).
        end = std::min(
            end, checked == read && input_ended ? checked : checked / batch_size * batch_size);
        if (failed_at) end = std::min(end, *failed_at / batch_size * batch_size);
        if (end <= done) return;
        std::size_t bytes = 0;
        for (std::size_t r = done; r < end; ++r) bytes += lengths[r - unwritten_first];
        emit(std::string_view(unwritten).substr(text_cursor, bytes), end - done);
        text_cursor += bytes;
        done = end;
        if (text_cursor > (std::size_t{1} << 20) && 2 * text_cursor > unwritten.size()) {
            unwritten.erase(0, text_cursor);
            lengths.erase(lengths.begin(),
                          lengths.begin() + static_cast<std::ptrdiff_t>(done - unwritten_first));
            unwritten_first = done;
            text_cursor = 0;
        }
    };
    // The records whose verdicts the batches would have written by now: all but the last
    // whole batch read and the one being read.
    const auto batches_written = [&] {
        const std::size_t whole = read / batch_size;
        return whole >= 1 ? (whole - 1) * batch_size : 0;
    };
    // A failure of the model ends the run once the batch after the record's batch is read
    // (or the input ends): then the batches would have found it.
    const auto end_if_failed = [&] {
        if (!failed_at) return;
        const std::size_t batch_start = *failed_at / batch_size * batch_size;
        if (!input_ended && read < batch_start + 2 * batch_size) return;
        write_until(batch_start);
        std::rethrow_exception(model_failure);
    };
    const auto launch = [&] {
        running = std::move(b);
        b = group{};
        const std::size_t n = running.sequences.size();
        const std::size_t items = (n + chunk - 1) / chunk;
        running.first = started;
        running.text.assign(items, std::string());
        running.line_length.assign(n, 0);
        running.errors.assign(n, nullptr);
        stopped = false;
        started += n;
        const bool vectors = reads_vectors();
        const program_model here = model != nullptr ? model->program() : program_model{the_guess()};
        const double t = threshold();
        const char* kind = model_kind();
        pool.start(items, [&, n, vectors, here, t, kind](std::size_t c) {
            std::string& text = running.text[c];
            for (std::size_t i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) {
                if (stopped.load(std::memory_order_relaxed) || stop_requested()) {
                    stopped = true;
                    return;
                }
                try {
                    std::vector<double> units;
                    if (vectors || files) {
                        const auto v = feature_vector(running.sequences[i]);
                        if (files) {
                            const auto name = API::feature_file_name(
                                static_cast<std::int32_t>(running.first + i));
                            write_feature_file(files->dir / name, v);
                        }
                        if (vectors) units = to_file_units(v);
                    }
                    const double p = here.probability(running.sequences[i], units);
                    // A model file with extreme numbers can give NaN (inf - inf): an error,
                    // as the scan finds it, never a verdict.
                    if (!(p >= 0.0 && p <= 1.0)) {
                        throw std::domain_error("it gives " + std::to_string(p) +
                                                ", not a probability");
                    }
                    const std::size_t before = text.size();
                    append_verdict_line(text, running.names[i], p >= t, p,
                                        o.model_column ? kind : nullptr);
                    running.line_length[i] = static_cast<std::uint32_t>(text.size() - before);
                } catch (...) {
                    running.errors[i] = std::current_exception();
                }
            }
        });
        in_flight = true;
        // Bigger groups once the pool has work: fewer waits for all its threads (one thread
        // keeps the records of a batch in its caches instead).
        if (pool.size() > 1 && running.letters < most_letters_at_once) {
            group_size = std::min(2 * group_size, std::max(batch_size, most_records_at_once));
        }
    };
    // The group in flight, once all its records are done: its verdict lines up to the first
    // record that failed, in input order.
    const auto finish = [&] {
        if (!in_flight) return;
        in_flight = false;
        pool.wait();
        if (stopped) interrupt_guard::check();
        const std::size_t n = running.sequences.size();
        std::size_t good = 0;
        while (good < n && !running.errors[good]) ++good;
        for (std::size_t c = 0; c * chunk < good; ++c) {
            const std::string& text = running.text[c];
            if ((c + 1) * chunk <= good) {
                unwritten += text;
                continue;
            }
            std::size_t bytes = 0;
            for (std::size_t i = c * chunk; i < good; ++i) bytes += running.line_length[i];
            unwritten.append(text, 0, bytes);
        }
        lengths.insert(lengths.end(), running.line_length.begin(),
                       running.line_length.begin() + static_cast<std::ptrdiff_t>(good));
        checked = running.first + good;
        if (good < n) {
            failed_at = checked;
            try {
                std::rethrow_exception(running.errors[good]);
            } catch (const file_error& e) {
                model_failure = std::make_exception_ptr(
                    cli_failure(exit_bad_input, std::string("feature file: ") + e.what()));
            } catch (const std::exception& e) {
                model_failure = std::make_exception_ptr(cli_failure(
                    exit_predictor,
                    record_message(running.sources[good], running.names[good],
                                   std::string(model_kind()) + " model failed: " + e.what())));
            }
        }
        running = group{};
    };
    // The records read are handed to the pool as the last group is done.
    const auto hand_over = [&] {
        // Until the model file is read, the records wait for it (up to the largest group).
        if (guess_model != nullptr && guess == nullptr && !guess_model->ready() &&
            b.sequences.size() < most_records_at_once) {
            return;
        }
        settle(false);
        finish();
        if (failed_at) {
            b = group{};  // no verdict after a failure; reading goes on for its errors only
        } else if (!b.sequences.empty()) {
            launch();
        }
        write_until(batches_written());
        end_if_failed();
    };

    // The module's answers, a batch of --batch-size records at a time: their vectors (and
    // feature files) computed here, the probabilities or labels in one round through the
    // interpreter. A sequence model reads the letters only: no vectors for it, unless
    // feature files are kept.
    batch batch_read;
    std::vector<int> labels;
    std::vector<double> probabilities;
    const auto write_verdicts = [&](const batch& verdicts) {
        interrupt_guard::check();
        std::string text;
        const char* kind = model_kind();
        for (std::size_t i = 0; i < verdicts.names.size(); ++i) {
            append_verdict_line(
                text, verdicts.names[i], labels[i] != 0,
                probabilities.empty() ? std::nullopt : std::optional<double>(probabilities[i]),
                o.model_column ? kind : nullptr);
        }
        emit(text, verdicts.names.size());
        done += verdicts.names.size();
        if (files && !work) files->first_index = done;
    };
    const auto ask_module = [&] {
        std::vector<std::vector<double>> vectors;
        std::vector<std::string> names;
        try {
            if (model->reads_vectors() || files) {
                vectors = engine::file_unit_vectors(pool, batch_read.sequences,
                                                    files ? &*files : nullptr, stop_requested);
            }
        } catch (const engine::batch_interrupted&) {
            interrupt_guard::check();
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, std::string("feature file: ") + e.what());
        }
        if (files) {
            for (std::size_t i = 0; i < batch_read.sequences.size(); ++i) {
                const auto index = files->first_index + i;
                names.push_back(
                    (files->dir / API::feature_file_name(static_cast<std::int32_t>(index)))
                        .string());
            }
        }
        interrupt_guard::check();
        try {
            model->clear_failure();
            answer.call([&] {
                model->classify(batch_read.sequences, vectors, names, labels, probabilities);
            });
        } catch (const predictor_error& e) {
            interrupt_guard::check();  // a KeyboardInterrupt is the signal's doing
            if (const auto i = model->failed()) {
                throw cli_failure(exit_predictor,
                                  record_message(batch_read.sources[*i], batch_read.names[*i],
                                                 std::string("predictor failed: ") + e.what()));
            }
            throw cli_failure(exit_predictor, std::string(e.what()) + " (records '" +
                                                  batch_read.names.front() + "' to '" +
                                                  batch_read.names.back() + "' of " +
                                                  batch_read.sources.front() + ")");
        }
    };
    const auto ask_module_now = [&] {
        interrupt_guard::check();
        if (files && work) files->first_index = 0;  // a private folder is reused
        ask_module();
        write_verdicts(batch_read);
        batch_read.clear();
    };

    const bool evaluated_here = in_program();
    // Failures of the work a record sets off are not failures of the reading.
    struct work_failed {
        std::exception_ptr failure;
    };
    const auto add = [&](std::string name, const std::string& source, std::string sequence) {
        ++read;
        try {
            if (!evaluated_here) {
                batch_read.names.push_back(std::move(name));
                batch_read.sources.push_back(source);
                batch_read.sequences.push_back(std::move(sequence));
                if (batch_read.sequences.size() == batch_size) ask_module_now();
                return;
            }
            if (failed_at) {
                end_if_failed();
                return;
            }
            b.letters += sequence.size();
            b.names.push_back(std::move(name));
            b.sources.push_back(source);
            b.sequences.push_back(std::move(sequence));
            if (b.sequences.size() >= group_size) {
                hand_over();
            } else if (read % batch_size == 0) {
                interrupt_guard::check();
                end_if_failed();
            }
        } catch (...) {
            throw work_failed{std::current_exception()};
        }
    };
    std::size_t skipped = 0;
    std::size_t short_records = 0;
    const auto visit = [&](fasta_record& r, const std::string& source) {
        // A record is named by its header's first word, as samtools, seqkit and the windows
        // below name it; a header with no first word keeps the whole line.
        if (o.window == 0) {
            const std::string_view id = record_first_word(r.name);
            return add(id.empty() ? std::move(r.name) : std::string(id), source,
                       std::move(r.sequence));
        }
        const window_grid grid{o.window, o.step ? o.step : o.window};
        if (r.sequence.size() < grid.width) ++short_records;
        for_each_window(r.sequence, grid, [&](std::size_t, std::size_t start, bool clean) {
            if (!clean) {
                ++skipped;
                return;
            }
            add(window_name(r.name, start, grid.width), source,
                r.sequence.substr(start, grid.width));
        });
    };
    try {
        try {
            if (readers != nullptr) {
                for_each_opened_record(*readers, visit);
            } else {
                for_each_record(o.inputs, predict_dialect(o), visit);
            }
        } catch (work_failed& w) {
            std::rethrow_exception(w.failure);
        } catch (...) {
            // The reading failed: first what the batches would have written before it, or
            // the model's failure they would have come to first.
            if (!evaluated_here || interrupt_guard::interrupted()) throw;
            const auto failure = std::current_exception();
            if (!failed_at) {
                finish();
                if (!failed_at && !b.sequences.empty()) launch();
                finish();
            }
            end_if_failed();
            write_until(batches_written());
            std::rethrow_exception(failure);
        }
        interrupt_guard::check();
        input_ended = true;
        if (evaluated_here) {
            if (!failed_at) {
                settle(false);
                finish();
                if (!failed_at && !b.sequences.empty()) launch();
                finish();
            }
            end_if_failed();
            write_until(read);
        } else if (!batch_read.sequences.empty()) {
            ask_module_now();
        }
        settle(true);
    } catch (const module_chose_otherwise&) {
        return false;
    } catch (...) {
        if (model != nullptr) throw;
        // A failure while the module was still starting: the module's own failure comes
        // first, then what it would have been shown after (the model line, the verdicts
        // before the failing record), as when the module answered before any record was read.
        const auto failure = std::current_exception();
        try {
            settle(true);
        } catch (const module_chose_otherwise&) {
            return false;
        }
        std::rethrow_exception(failure);
    }
    progress->finish();
    interrupt_guard::check();
    if (staged) staged->publish();
    out->commit();
    if (o.window != 0 && !o.quiet) {
        std::fprintf(stderr,
                     "tandrel: %zu windows predicted, %zu skipped (a letter other than A, "
                     "C, G, T)\n",
                     done, skipped);
        if (short_records > 0) {
            std::fprintf(stderr, "tandrel: %zu record%s shorter than the window, so in no window\n",
                         short_records, short_records == 1 ? "" : "s");
        }
    }
    return true;
}

// True when the records may be read and scored while the module starts, with the module's
// sequence-model file read here: the default or the sequence model, no feature files kept,
// inputs that are regular files (read again from the start should the module name another
// model), and standard input, output and error open (the module's calls put other files on
// descriptors 0 and 1, which must not be an input's).
bool may_read_ahead(const predict_options& o, const std::string& package, int organism) {
    if (!(o.model.empty() || o.model == "sequence") || !o.feature_dir.empty()) return false;
    constexpr std::size_t most_inputs = 16;  // all open at once
    if (o.inputs.empty() || o.inputs.size() > most_inputs) return false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) return false;
    }
    for (const auto& input : o.inputs) {
        std::error_code ec;
        if (input == "-" || !fs::is_regular_file(input, ec)) return false;
    }
    return models::sequence_model_file(package, organism).has_value();
}

void run_predict_guarded(const predict_options& o) {
    const int species = parse_species(o.species);
    const std::string package = package_folder(o.package);
    // The inputs opened before the module starts, which may move the working folder during
    // its import (it is moved back after).
    std::vector<fasta_reader> readers;
    if (may_read_ahead(o, package, species)) {
        try {
            for (const auto& input : o.inputs) readers.emplace_back(input, predict_dialect(o));
        } catch (const std::exception&) {
            readers.clear();  // the run without reading ahead says what is wrong, in its turn
        }
    }
    std::optional<worker_pool> pool;
    // The module's sequence model as read here, for the module's thread (declared before
    // it, which ends first).
    std::promise<std::shared_ptr<const models::sequence_model>> file_model;
    const auto file_model_read = file_model.get_future().share();
    std::optional<module_thread> host;
    if (!readers.empty()) {
        // The pool first: the module's thread must not take one of the threads a limit on
        // them leaves the pool.
        pool.emplace(thread_count(o.threads));
        try {
            host.emplace();
        } catch (const std::system_error&) {
            readers.clear();
        }
    }
    if (!host) {
        module_answer answer;
        answer.model = std::make_unique<predictor>(o, package, species, nullptr);
        if (!pool) pool.emplace(thread_count(o.threads));
        predict_records(o, *pool, answer, nullptr, nullptr);
        return;
    }
    // The interpreter starts and imports the module on its own thread (some 45 ms); another
    // reads the module's sequence-model file (some 15 ms), while this one reads the records,
    // and the pool scores them with that model once it is read.
    module_answer answer;
    answer.host = &*host;
    answer.future = host->post(
        [&] { return std::make_unique<predictor>(o, package, species, &file_model_read); });
    auto read_model = std::make_shared<std::packaged_task<void()>>([&] {
        try {
            file_model.set_value(std::make_shared<const models::sequence_model>(
                models::sequence_model::load(*models::sequence_model_file(package, species))));
        } catch (...) {
            file_model.set_exception(std::current_exception());  // the module's thread says it
        }
    });
    auto model_read = read_model->get_future();
    std::jthread reader;
    try {
        reader = std::jthread([read_model] { (*read_model)(); });
    } catch (const std::system_error&) {
        (*read_model)();
    }
    // Only the model that the module would name is worth reading ahead with.
    model_read_ahead guess;
    guess.ready = [&] {
        return !model_read.valid() ||
               model_read.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    guess.get = [&] {
        if (model_read.valid()) model_read.get();
        std::shared_ptr<const models::sequence_model> m;
        try {
            m = file_model_read.get();
        } catch (...) {
            return static_cast<const models::sequence_model*>(nullptr);
        }
        if (m->species_index() != species || (o.model.empty() && !m->default_for("predict"))) {
            return static_cast<const models::sequence_model*>(nullptr);
        }
        return m.get();
    };
    if (predict_records(o, *pool, answer, &guess, &readers)) return;
    answer.get();
    predict_records(o, *pool, answer, nullptr, nullptr);
}

void run_predict(const predict_options& o) {
    // Ctrl-C also ends a module call that runs for long (as a KeyboardInterrupt in it).
    interrupt_guard::on_signal(predictor_module::interrupt);
    run_predict_guarded(o);
}

}  // namespace

void add_predict_command(CLI::App& app) {
    auto o = std::make_shared<predict_options>();
    auto* cmd = app.add_subcommand(
        "predict",
        "Predict replication origins: one line per FASTA record, name,P or name,N "
        "(and the probability of an origin when the model gives one)");
    cmd->add_option("-s,--species", o->species,
                    "species index 0..3 or name (unique start, any case): 0 Schizosaccharomyces "
                    "pombe, 1 Kluyveromyces lactis, 2 Saccharomyces cerevisiae, 3 Pichia "
                    "pastoris")
        ->required();
    cmd->add_option("fasta", o->inputs, "FASTA files, plain or gzip; '-' or none: standard input");
    cmd->add_option("-o,--output", o->output,
                    "write the verdicts to FILE instead of standard output (gzip for NAME.gz)");
    cmd->add_option(
        "--package", o->package,
        std::string("folder holding the predictor module pelvex (") + package_default_help + ")");
    cmd->add_option("--model", o->model,
                    "sequence: the species' sequence model; features: the 550-feature model; "
                    "module: the predictor module's own answer for the 550 values, as the "
                    "window asks it (default: the sequence model when the module has one)")
        ->check(CLI::IsMember({"sequence", "features", "module"}));
    cmd->add_option("--feature-dir", o->feature_dir,
                    "also write and keep one feature file per record, DIR/res<i>.csv (i from 0)");
    cmd->add_option("--batch-size", o->batch_size, "records per round through the predictor")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    add_threads_option(*cmd, o->threads, "threads to compute with");
    cmd->add_option("--window", o->window,
                    "scan each record in windows of this many bases (55 or more) and predict "
                    "every window, named record:start-end (1-based, inclusive)")
        ->check(CLI::Range(tandrel::domain::min_sequence_length, std::size_t{100000000}));
    cmd->add_option("--step", o->step,
                    "bases from one scan window to the next (default: the width)")
        ->check(CLI::PositiveNumber);
    cmd->add_flag("--header", o->header,
                  "begin with a header line: name,verdict[,probability][,model]");
    cmd->add_flag("--model-column", o->model_column,
                  "add a column naming the model that answered (sequence or features)");
    cmd->add_flag("-q,--quiet", o->quiet, "no model line, warning or progress on standard error");
    cmd->callback([o] {
        if (o->step != 0 && o->window == 0) throw cli_failure(exit_usage, "--step needs --window");
        run_predict(*o);
    });
}

}  // namespace tandrel::cli
