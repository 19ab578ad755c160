#pragma once
// Helpers for the window tests: the offscreen application, a private working folder, a
// platform that answers from a script, an engine that classifies from a script and a spy on
// the progress bar.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QMetaObject>
#include <QString>
#include <QUrl>

#include "window/my_form.hpp"
#include "window/prediction_engine.hpp"
#include "window/window_platform.hpp"

class QProgressBar;

namespace tandrel::window::testing {

/// Points XDG_RUNTIME_DIR at a private 0700 folder, removed when the process ends.
void use_private_runtime_dir();

/// The process's QApplication on the offscreen platform, with a private runtime folder;
/// created on first use and kept until the process ends.
QApplication& test_application();

/// A new temporary folder that is the working directory until the object goes; then the
/// old working directory comes back and the folder is removed.
class scoped_work_dir {
  public:
    scoped_work_dir();
    ~scoped_work_dir();
    scoped_work_dir(const scoped_work_dir&) = delete;
    scoped_work_dir& operator=(const scoped_work_dir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);
QString q(const std::filesystem::path& path);

/// Answers the window's desktop calls from a script and records every call.
class scripted_platform final : public window_platform {
  public:
    struct message {
        QString title;  ///< empty for the plain boxes
        QString text;
        int progress;  ///< the progress bar's value while the box was up (-1: no bar)
    };
    std::vector<message> messages;

    std::deque<bool> answers;  ///< for ask_yes_no, front first; No when empty
    std::vector<message> questions;

    std::optional<QString> open_answer;  ///< the file chosen in the open dialog
    std::optional<QString> save_answer;  ///< the name confirmed in the save dialog
    std::vector<file_dialog> open_dialogs, save_dialogs;

    std::optional<QString> clipboard;  ///< what the clipboard holds
    bool clipboard_works = true;
    std::vector<QUrl> opened;
    bool browser_works = true;
    QString folder = "/opt/tandrel/bin";
    QString home = "/home/user";
    std::set<QString> undeletable;  ///< remove_file fails for these names
    std::vector<QString> removed;   ///< names that remove_file was asked for

    /// When set, each message records the bar's value at the time.
    QProgressBar* bar = nullptr;

    void show_message(QWidget* owner, const QString& text) override;
    void show_titled_message(QWidget* owner, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* owner, const QString& title, const QString& text) override;
    std::optional<QString> choose_file_to_open(QWidget* owner, const file_dialog& dialog) override;
    std::optional<QString> choose_file_to_save(QWidget* owner, const file_dialog& dialog) override;
    bool set_clipboard_text(const QString& text) override;
    bool open_address(const QUrl& address) override;
    QString program_folder() const override { return folder; }
    QString home_folder() const override { return home; }
    std::optional<QString> remove_file(const QString& name) override;

    /// The texts of all plain messages, in order.
    std::vector<QString> texts() const;
};

/// How the scripted engine behaves; shared between the test and the engine in the window.
struct engine_script {
    enum class outcome { labels, nothing, exception };
    bool start_throws = false;
    std::function<void()> after_start;  ///< runs after the feature files are written
    outcome classify = outcome::labels;
    std::vector<std::int32_t> labels;     ///< one per sequence; empty: 1 for every sequence
    std::vector<int> types;               ///< species index of every pse_api call
    int count = 0;                        ///< sequences of the last start
    std::map<int, std::string> warnings;  ///< species_warning by species; none: ""
};

/// Computes the real feature vectors and writes the real feature files res<i>.csv, then
/// classifies as `engine_script` says, raising the progress by 40 / count per sequence.
MyForm::engine_factory scripted_engine(std::shared_ptr<engine_script> script);

/// Records every value the progress bar takes.
class progress_spy {
  public:
    explicit progress_spy(QProgressBar& bar);
    ~progress_spy();
    progress_spy(const progress_spy&) = delete;
    progress_spy& operator=(const progress_spy&) = delete;
    std::vector<int> values;

  private:
    QMetaObject::Connection connection_;
};

/// A valid DNA sequence of `length` letters (A, C, G, T, not periodic in short steps).
std::string dna(std::size_t length, unsigned seed = 1);

}  // namespace tandrel::window::testing
