// `tandrel predict`: the whole road from FASTA to one verdict per record. A model whose file
// the program reads (the species' sequence model, the module's feature-file model) is
// evaluated here on the threads of one pool, each record from its letters to its
// probability in one pass, computing only what the model reads; otherwise each batch's
// vectors go to the predictor module in one call, in memory. Feature files are written only
// for a module that reads nothing else (p0..p3) or when the user keeps them (--feature-dir).
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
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

// The loaded predictor, checked once before any input is read.
class predictor {
  public:
    predictor(const predict_options& o, const std::string& package, int species)
        : species_(species) {
        try {
            module_ = &predictor_module::load(package);
            choose_route(o, package);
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

    /// The probability of one record from its letters and, when the model reads them, its
    /// file units (empty otherwise); for a model evaluated here, on any thread.
    double probability(const std::string& sequence, std::span<const double> units) const {
        if (feature_model_) return feature_model_->probability(units);
        return sequence_model_->probability(sequence);
    }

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
    void choose_route(const predict_options& o, const std::string& package) {
        const std::string species_name = species_binomial(species_);
        const bool sequence_model = module_->has("score_sequences") &&
                                    module_->has("sequence_threshold") &&
                                    module_->has_sequence_model(species_);
        // The module's own model file, where the scan finds it, read once: it says whether it
        // is the default for predict, and it is what the program evaluates.
        std::optional<models::sequence_model> file_model;
        const auto model_path = models::sequence_model_file(package, species_);
        const auto load_file_model = [&] {
            if (file_model || !model_path) return;
            try {
                file_model.emplace(models::sequence_model::load(*model_path));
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
                sequence_model_.emplace(std::move(*file_model));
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
    std::optional<models::sequence_model> sequence_model_;        ///< evaluated here, when set
    std::shared_ptr<const models::feature_model> feature_model_;  ///< evaluated here, when set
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

void run_predict_guarded(const predict_options& o) {
    const int species = parse_species(o.species);
    const std::string package = package_folder(o.package);
    predictor model(o, package, species);
    worker_pool pool(thread_count(o.threads));
    say_thread_shortfall(pool, o.quiet);

    // Feature files never go to the working directory, where res*.csv may be the user's.
    std::optional<temporary_folder> work;
    std::optional<staged_feature_files> staged;
    std::optional<engine::feature_files> files;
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
    } else if (model.needs_files()) {
        work.emplace("tandrel-predict-");
        files = engine::feature_files{work->path(), 0};
    }
    output_sink out(o.output, o.inputs);
    if (o.header) {
        std::string line = "name,verdict";
        if (model.gives_probabilities()) line += ",probability";
        if (o.model_column) line += ",model";
        out.write(line + "\n");
    }
    predict_progress progress(o.quiet);

    batch b;         // the batch being read
    batch running;   // the batch a model evaluated here works on meanwhile
    batch answered;  // the batch whose verdicts are written meanwhile
    std::vector<double> running_probabilities;
    std::vector<int> labels;
    std::vector<double> probabilities;
    std::vector<std::exception_ptr> errors;  // by record of `running`
    std::atomic<bool> stopped{false};
    bool in_flight = false;
    std::size_t done = 0;     // records written (feature file numbering in --feature-dir)
    std::size_t started = 0;  // records handed to a model evaluated here
    // On the way out by an exception, the pool's threads let go of the batch first.
    struct cancel_on_exit {
        worker_pool& pool;
        ~cancel_on_exit() { pool.cancel(); }
    } cancel{pool};

    const auto write_verdicts = [&](const batch& verdicts) {
        interrupt_guard::check();
        std::string text;
        for (std::size_t i = 0; i < verdicts.names.size(); ++i) {
            text += csv_field(verdicts.names[i]);
            text += labels[i] != 0 ? ",P" : ",N";
            if (!probabilities.empty()) {
                char p[32];
                std::snprintf(p, sizeof p, ",%.4f", probabilities[i]);
                text += p;
            }
            if (o.model_column) {
                text += ',';
                text += model.model_kind();
            }
            text += '\n';
            progress.set_value(0);
        }
        out.write(text);
        done += verdicts.names.size();
        if (files && !work) files->first_index = done;
    };

    // A model evaluated here takes each record of the batch from its letters to its
    // probability on one of the pool's threads, its 550 values only when the model or the
    // feature files need them. The pool's threads start on the batch at once and the main
    // thread reads the next one meanwhile, then helps with what is left (`finish`).
    const auto launch = [&] {
        running = std::move(b);
        b.clear();
        const std::size_t n = running.sequences.size();
        running_probabilities.assign(n, 0.0);
        errors.assign(n, nullptr);
        stopped = false;
        const std::size_t first = started;
        started += n;
        const bool vectors = model.reads_vectors();
        constexpr std::size_t chunk = 8;
        pool.start((n + chunk - 1) / chunk, [&, first, n, vectors](std::size_t c) {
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
                            const auto name =
                                API::feature_file_name(static_cast<std::int32_t>(first + i));
                            write_feature_file(files->dir / name, v);
                        }
                        if (vectors) units = to_file_units(v);
                    }
                    const double p = model.probability(running.sequences[i], units);
                    // A model file with extreme numbers can give NaN (inf - inf): an error,
                    // as the scan finds it, never a verdict.
                    if (!(p >= 0.0 && p <= 1.0)) {
                        throw std::domain_error("it gives " + std::to_string(p) +
                                                ", not a probability");
                    }
                    running_probabilities[i] = p;
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            }
        });
        in_flight = true;
    };
    // The verdicts of the batch in flight, once all its records are done, for `answered`
    // (false when none was in flight); the first failure in input order ends the command,
    // naming its record.
    const auto finish = [&] {
        if (!in_flight) return false;
        in_flight = false;
        pool.wait();
        if (stopped) interrupt_guard::check();
        for (std::size_t i = 0; i < errors.size(); ++i) {
            if (!errors[i]) continue;
            try {
                std::rethrow_exception(errors[i]);
            } catch (const file_error& e) {
                throw cli_failure(exit_bad_input, std::string("feature file: ") + e.what());
            } catch (const std::exception& e) {
                throw cli_failure(
                    exit_predictor,
                    record_message(running.sources[i], running.names[i],
                                   std::string(model.model_kind()) + " model failed: " + e.what()));
            }
        }
        probabilities = std::move(running_probabilities);
        labels.resize(probabilities.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            labels[i] = probabilities[i] >= model.threshold();
        }
        answered = std::move(running);
        running.clear();
        return true;
    };
    // The module's answers for the batch: its vectors (and feature files) computed here, the
    // probabilities or labels in one round through the interpreter. A sequence model reads
    // the letters only: no vectors for it, unless feature files are kept.
    const auto ask_module = [&] {
        std::vector<std::vector<double>> vectors;
        std::vector<std::string> names;
        try {
            if (model.reads_vectors() || files) {
                vectors = engine::file_unit_vectors(pool, b.sequences, files ? &*files : nullptr,
                                                    stop_requested);
            }
        } catch (const engine::batch_interrupted&) {
            interrupt_guard::check();
        } catch (const file_error& e) {
            throw cli_failure(exit_bad_input, std::string("feature file: ") + e.what());
        }
        if (files) {
            for (std::size_t i = 0; i < b.sequences.size(); ++i) {
                const auto index = files->first_index + i;
                names.push_back(
                    (files->dir / API::feature_file_name(static_cast<std::int32_t>(index)))
                        .string());
            }
        }
        interrupt_guard::check();
        try {
            model.clear_failure();
            model.classify(b.sequences, vectors, names, labels, probabilities);
        } catch (const predictor_error& e) {
            interrupt_guard::check();  // a KeyboardInterrupt is the signal's doing
            if (const auto i = model.failed()) {
                throw cli_failure(exit_predictor,
                                  record_message(b.sources[*i], b.names[*i],
                                                 std::string("predictor failed: ") + e.what()));
            }
            throw cli_failure(exit_predictor, std::string(e.what()) + " (records '" +
                                                  b.names.front() + "' to '" + b.names.back() +
                                                  "' of " + b.sources.front() + ")");
        }
    };
    const auto flush = [&] {
        interrupt_guard::check();
        if (model.in_program()) {
            // The next batch starts before this one's verdicts are formatted and written.
            const bool ready = finish();
            launch();
            if (ready) write_verdicts(answered);
            return;
        }
        if (files && work) files->first_index = 0;  // a private folder is reused
        ask_module();
        write_verdicts(b);
        b.clear();
    };
    const auto add = [&](std::string name, const std::string& source, std::string sequence) {
        b.names.push_back(std::move(name));
        b.sources.push_back(source);
        b.sequences.push_back(std::move(sequence));
        if (static_cast<int>(b.sequences.size()) == o.batch_size) flush();
    };
    // A scan reads N and the IUPAC codes, so that a genome's gaps cost only their windows.
    fasta_dialect dialect = command_line_dialect();
    if (o.window != 0) dialect.sequence_letters = genome_dialect().sequence_letters;
    std::size_t skipped = 0;
    std::size_t short_records = 0;
    for_each_record(o.inputs, dialect, [&](fasta_record& r, const std::string& source) {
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
    });
    if (!b.sequences.empty()) flush();
    if (finish()) write_verdicts(answered);
    progress.finish();
    interrupt_guard::check();
    if (staged) staged->publish();
    out.commit();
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
