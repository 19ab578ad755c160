/*
 * Runs the real form without a desktop by replacing its surroundings: Qt draws offscreen, files go
 * to a temporary working folder, and dialogs and classification are answered from data the test
 * sets. The platform and the engine read that data at each call, so a test can change it between
 * two predictions on the same form. The engine computes genuine feature vectors and files in
 * `start`, and `pse_api` then relies on the sequence count stored there. Relative file names
 * depend on the process's working directory, so a `scoped_work_dir` must be alive while the form
 * works.
 */
#include "window_test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <QProgressBar>

#include "features/feature_file.hpp"
#include "features/feature_vector.hpp"

namespace tandrel::window::testing {

namespace {
std::filesystem::path make_temp_dir(const char* stem) {
    // mkdtemp replaces the six trailing X in place, so the pattern has to be a writable string and
    // holds the final path afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;  // mkdtemp makes it 0700
}

// Removes the runtime folder when the process ends.
struct runtime_dir {
    std::filesystem::path path = make_temp_dir("tandrel-xdg-");
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~runtime_dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

void use_private_runtime_dir() {
    // Built on the first call and reused by later ones, so repeated calls keep pointing at the
    // same folder.
    static runtime_dir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
}

QApplication& test_application() {
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "tandrel-window-test";
    static char* argv[] = {name, nullptr};
    // The initializer runs once. Both environment variables have to be set before the constructor,
    // where Qt picks its platform plugin.
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        use_private_runtime_dir();
        return new QApplication(argc, argv);  // lives as long as the process
    }();
    return *app;
}

scoped_work_dir::scoped_work_dir()
    : path_(make_temp_dir("tandrel-window-")), previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path_);
}

// The old directory is restored before the folder is deleted. Owner rights are added back so that
// a folder made read-only can be emptied, and errors are ignored because a test may already have
// removed it.
scoped_work_dir::~scoped_work_dir() {
    std::error_code ec;
    std::filesystem::current_path(previous_, ec);
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream s;
    // An empty file gives an empty string: inserting nothing sets the fail bit on `s` only, and
    // `in` was checked before.
    s << in.rdbuf();
    return s.str();
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

QString q(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

void scripted_platform::show_message(QWidget*, const QString& text) {
    messages.push_back({QString(), text, bar ? bar->value() : -1});
}

void scripted_platform::show_titled_message(QWidget*, const QString& title, const QString& text) {
    messages.push_back({title, text, bar ? bar->value() : -1});
}

bool scripted_platform::ask_yes_no(QWidget*, const QString& title, const QString& text) {
    questions.push_back({title, text, bar ? bar->value() : -1});
    // Each call uses up one scripted answer; the question is recorded even when none is left.
    if (answers.empty()) return false;
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

std::optional<QString> scripted_platform::choose_file_to_open(QWidget*, const file_dialog& d) {
    open_dialogs.push_back(d);
    return open_answer;
}

std::optional<QString> scripted_platform::choose_file_to_save(QWidget*, const file_dialog& d) {
    save_dialogs.push_back(d);
    return save_answer;
}

bool scripted_platform::set_clipboard_text(const QString& text) {
    if (!clipboard_works) return false;
    clipboard = text;
    return true;
}

bool scripted_platform::open_address(const QUrl& address) {
    if (!browser_works) return false;
    opened.push_back(address);
    return true;
}

std::optional<QString> scripted_platform::remove_file(const QString& name) {
    removed.push_back(name);
    // The request is already recorded at this point, so refused names appear in `removed` too.
    if (undeletable.count(name)) return QString("Operation not permitted");
    std::error_code ec;
    const std::filesystem::path path(name.toStdString());
    // A directory is left in place and reported as success. symlink_status does not follow links,
    // so a link to a directory is itself removed below.
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ec))) {
        return std::nullopt;
    }
    // A missing file is no error for this overload, so it ends in nullopt like a real deletion.
    std::filesystem::remove(path, ec);
    if (ec) return QString::fromStdString(ec.message());
    return std::nullopt;
}

std::vector<QString> scripted_platform::texts() const {
    std::vector<QString> out;
    for (const message& m : messages) {
        if (m.title.isEmpty()) out.push_back(m.text);
    }
    return out;
}

namespace {
class script_engine final : public prediction_engine {
  public:
    explicit script_engine(std::shared_ptr<engine_script> script) : script_(std::move(script)) {}

    std::vector<std::vector<double>> start(int len,
                                           const std::vector<std::string>& input) override {
        // Throws before any file is written, so a failed start leaves no res files of its own.
        if (script_->start_throws) throw std::runtime_error("scripted failure in start");
        std::vector<std::vector<double>> vectors;
        for (int i = 0; i < len; ++i) {
            vectors.push_back(feature_vector(input[static_cast<std::size_t>(i)]));
            write_feature_file("res" + std::to_string(i) + ".csv", vectors.back());
        }
        // Stored before the hook runs, since pse_api takes its number of labels and progress steps
        // from here.
        script_->count = len;
        if (script_->after_start) script_->after_start();
        return vectors;
    }

    std::optional<std::vector<std::int32_t>> pse_api(int type,
                                                     API::progress_indicator& p) override {
        // Recorded before the scripted outcome, so failing calls count as well.
        script_->types.push_back(type);
        if (script_->classify == engine_script::outcome::exception) {
            throw std::runtime_error("scripted failure in pse_api");
        }
        if (script_->classify == engine_script::outcome::nothing) return std::nullopt;
        std::vector<std::int32_t> labels = script_->labels;
        if (labels.empty()) labels.assign(static_cast<std::size_t>(script_->count), 1);
        // Integer division can end short of 90: three sequences add 13 each and stop at 89. With a
        // count of 0 the loop never runs, so nothing is divided by zero.
        for (int i = 0; i < script_->count; ++i) p.set_value(p.value() + 40 / script_->count);
        return labels;
    }

    std::string species_warning(int type) override {
        const auto w = script_->warnings.find(type);
        return w == script_->warnings.end() ? std::string() : w->second;
    }

  private:
    std::shared_ptr<engine_script> script_;
};
}  // namespace

MyForm::engine_factory scripted_engine(std::shared_ptr<engine_script> script) {
    // The captured shared_ptr keeps the script alive and ties every engine made here to the one
    // the test edits.
    return [script]() -> std::unique_ptr<prediction_engine> {
        return std::make_unique<script_engine>(script);
    };
}

progress_spy::progress_spy(QProgressBar& bar) {
    connection_ = QObject::connect(&bar, &QProgressBar::valueChanged,
                                   [this](int value) { values.push_back(value); });
}

progress_spy::~progress_spy() {
    // The lambda holds `this`, and the bar may outlive the spy, so the connection must be cut
    // here.
    QObject::disconnect(connection_);
}

std::string dna(std::size_t length, unsigned seed) {
    // The standard fixes mt19937's output, so a seed gives the same sequence on every platform.
    std::mt19937 random(seed);
    std::string s(length, 'A');
    for (char& c : s) c = "ACGT"[random() % 4];
    return s;
}

}  // namespace tandrel::window::testing
