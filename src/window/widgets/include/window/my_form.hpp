#pragma once
/// The main window: FASTA input, species list, prediction, feature table and export.

#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>
#include <QWidget>

#include "window/prediction_engine.hpp"
#include "window/progress_bar_indicator.hpp"
#include "window/window_platform.hpp"

class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tandrel::window {

class click_label;
class exact_text_edit;

/// The one window of the program. It owns its engine for its whole life. Controls, handlers
/// and state are public so that tests can drive the window the way a user does; everything
/// runs on the GUI thread, one handler at a time, and each handler returns only after its
/// message boxes are closed.
/// The largest file "Load file" reads: 64 MiB (the window checks up to five sequences;
/// genomes go to `tandrel scan`).
inline constexpr qint64 window_file_limit = qint64{64} << 20;

class MyForm : public QWidget {
    Q_OBJECT
  public:
    using engine_factory = std::function<std::unique_ptr<prediction_engine>()>;

    /// Builds the controls, creates the engine with `make_engine` and selects the first
    /// species. An error raised while creating the engine leaves the constructor. The
    /// platform must outlive the window.
    MyForm(window_platform& platform, const engine_factory& make_engine, QWidget* parent = nullptr);
    ~MyForm() override;

    // Prediction workflow.

    /// Splits and checks the input box's text into `len`, `name` and `input`; shows the
    /// first problem and returns false. Progress: 10 once the count passes, 20 on success,
    /// 0 after a failing record.
    bool detect(int minL, int la);
    /// Checks the input, computes the feature vectors, shows and auto-saves the feature
    /// table. True when the table is shown and saved; false after a message.
    bool pridict();

    // Event handlers.

    void button5_Click();                     ///< "Predict"
    bool textBox_KeyPress(QKeyEvent& event);  ///< input box keys; true: handled (Ctrl+A)
    void buttonselect_Click();                ///< "Load file"
    /// Loads the chosen file into the input box; a file above window_file_limit bytes is
    /// refused with a message, the input unchanged.
    void openFileDialog1_FileOk(const QString& path);
    void button1_Click();  ///< "Load example"
    void label10_Click();  ///< "(input example)"
    void button4_Click();  ///< "Export"
    void saveFileDialog1_FileOk(const QString& path);
    void label14_Click();  ///< "About"
    void label15_Click();  ///< "Visit us"
    /// Shows the note of the chosen species (the engine's warning for it) below the species
    /// list, or hides it when the species' model was validated on it.
    void comboBox1_SelectedIndexChanged();

    /// The About text, its last line the address of the documentation page.
    QString about_text() const;

    // Controls, created by InitializeComponent and owned by the window.
    click_label* label14 = nullptr;
    QLabel* label1 = nullptr;
    QLabel* label4 = nullptr;
    click_label* label10 = nullptr;
    exact_text_edit* textBox = nullptr;
    QComboBox* comboBox1 = nullptr;
    QPushButton* buttonselect = nullptr;
    QPushButton* button1 = nullptr;
    QPushButton* button5 = nullptr;
    QLabel* label3 = nullptr;
    QLineEdit* textBox2 = nullptr;
    QLabel* label6 = nullptr;
    exact_text_edit* textBox1 = nullptr;
    QPushButton* button4 = nullptr;
    QLabel* label2 = nullptr;
    QProgressBar* progressBar1 = nullptr;
    click_label* label15 = nullptr;
    QLabel* labelNote = nullptr;  ///< below the species list: a stand-in species' note
    file_dialog openFileDialog1;
    file_dialog saveFileDialog1;
    /// The folder of the file last loaded or exported; the dialogs start there, else in the
    /// user's home (never in the program's folder, /usr/bin once installed).
    QString last_folder;

    // State.
    std::unique_ptr<prediction_engine> ap;      ///< the engine, from construction on
    std::unique_ptr<progress_bar_indicator> p;  ///< progressBar1 as the progress indicator
    exact_text_edit* t = nullptr;               ///< the results box, textBox1
    std::int32_t len = 0;                       ///< records of the last validation
    QStringList name;                           ///< their names
    QStringList input;                          ///< their sequences
    std::int32_t ind = 0;                       ///< index of the current auto-save pair
    QString ress;  ///< result text of the shown table; empty until its prediction completes

  private:
    void InitializeComponent();
    void delete_feature_files();
    void save_result(const QString& text);
    // Writes `text` as UTF-8 to `path`, whole or not at all; false after a message naming
    // the file.
    bool export_text(const QString& path, const QString& text);

    window_platform& platform_;
};

}  // namespace tandrel::window
