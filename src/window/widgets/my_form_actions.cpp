// The smaller actions: Load file, Load example, the example box, Ctrl+A, Export, About and
// Visit us, the species note.
#include <filesystem>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>

#include "base/atomic_file.hpp"
#include "features/example_text.hpp"
#include "window/docs_page.hpp"
#include "window/exact_text_edit.hpp"
#include "window/my_form.hpp"
#include "window/stand_in_note.hpp"
#include "window/text_decoding.hpp"

namespace tandrel::window {

namespace {
QString example() {
    return QString::fromStdString(example_text("\n"));
}
}  // namespace

void MyForm::buttonselect_Click() {
    openFileDialog1.initial_directory =
        last_folder.isEmpty() ? platform_.home_folder() : last_folder;
    if (const std::optional<QString> path = platform_.choose_file_to_open(this, openFileDialog1)) {
        last_folder = QFileInfo(*path).absolutePath();
        openFileDialog1_FileOk(*path);
    }
}

// The file is read whole before anything changes, so a file that cannot be read leaves the
// input and file name boxes as they were.
void MyForm::openFileDialog1_FileOk(const QString& path) {
    const QString full_path = QFileInfo(path).absoluteFilePath();
    QFile file(full_path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform_.show_message(this, "The file " + full_path + " could not be opened (" +
                                         file.errorString() + "). The input was not changed.");
        return;
    }
    // At most the documented size, read as such: a device such as /dev/zero has no size to
    // ask first, and a file of gigabytes would take the window's memory and minutes.
    const QByteArray bytes = file.read(window_file_limit + 1);
    if (bytes.size() > window_file_limit) {
        platform_.show_message(this, "The file " + full_path + " is larger than " +
                                         QString::number(window_file_limit >> 20) +
                                         " MB, more than the window reads; give a large file to "
                                         "tandrel predict instead. The input was not changed.");
        return;
    }
    if (file.error() != QFileDevice::NoError) {
        platform_.show_message(this, "The file " + full_path + " could not be read (" +
                                         file.errorString() + "). The input was not changed.");
        return;
    }
    textBox2->setText(full_path);
    textBox->set_text(decode_text(std::string_view(bytes.constData(), bytes.size())));
    file.close();
}

void MyForm::button1_Click() {
    textBox->set_text(example());
    textBox2->clear();
}

void MyForm::label10_Click() {
    const QString text = example();
    if (!platform_.ask_yes_no(this, "Input example",
                              text + "\n\n" + "Click Yes button to copy to clipboard")) {
        return;
    }
    if (!platform_.set_clipboard_text(text)) {
        platform_.show_message(this, "The example could not be copied to the clipboard.");
    }
}

bool MyForm::textBox_KeyPress(QKeyEvent& event) {
    // Ctrl+A arrives as character code 1 (or as the select-all key sequence).
    if (event.text() == QString(QChar(1)) || event.matches(QKeySequence::SelectAll)) {
        textBox->selectAll();
        return true;
    }
    return false;
}

void MyForm::button4_Click() {
    saveFileDialog1.initial_directory =
        last_folder.isEmpty() ? platform_.home_folder() : last_folder;
    if (const std::optional<QString> path = platform_.choose_file_to_save(this, saveFileDialog1)) {
        last_folder = QFileInfo(*path).absolutePath();
        saveFileDialog1_FileOk(*path);
    }
}

void MyForm::saveFileDialog1_FileOk(const QString& path) {
    // The last four characters are dropped whatever they are (normally ".csv").
    const QString base = path.left(std::max<qsizetype>(0, path.size() - 4));
    export_text(base + "_extract.csv", t->text());
    export_text(base + "_predict.csv", ress);
}

bool MyForm::export_text(const QString& path, const QString& text) {
    try {
        write_file_atomically(std::filesystem::path(QFile::encodeName(path).toStdString()),
                              text.toStdString());
        return true;
    } catch (const std::exception& e) {
        platform_.show_message(this, "Export failed: " + QString::fromStdString(e.what()) + ".");
        return false;
    }
}

QString MyForm::about_text() const {
    const QString address =
        QUrl::fromLocalFile(find_docs_page(platform_.program_folder()).path).toString();
    const QStringList lines = {
        "A software to predict the existence of an ORI in a DNA sequence to it.",
        "",
        "Version : 1.1",
        "",
        "Author information : ",
        "       The Tandrel developers",
        "       Tandrel open-source project",
        "",
        address,
    };
    QString text;
    for (const QString& line : lines) text += line + "\n";
    return text;
}

void MyForm::label14_Click() {
    platform_.show_titled_message(this, "About", about_text());
}

void MyForm::label15_Click() {
    const docs_page docs = find_docs_page(platform_.program_folder());
    if (!docs.found) {
        platform_.show_message(this, "The documentation page was not found: looked for " +
                                         docs.searched.join(" and ") + ".");
        return;
    }
    const QString& page = docs.path;
    if (!platform_.open_address(QUrl::fromLocalFile(page))) {
        platform_.show_message(this, "No web browser could be started to open " +
                                         QUrl::fromLocalFile(page).toString() + ".");
    }
}

void MyForm::comboBox1_SelectedIndexChanged() {
    // The engine's predictor module, wherever it was found, says which species are answered
    // by a model not validated on them.
    const QString note =
        ap ? stand_in_note(ap->species_warning(comboBox1->currentIndex())) : QString();
    // One line in the label's width; a longer text is cut with "…" and shown whole as the
    // label's tool tip.
    labelNote->setText(
        QFontMetrics(labelNote->font()).elidedText(note, Qt::ElideRight, labelNote->width()));
    labelNote->setToolTip(note);
    labelNote->setVisible(!note.isEmpty());
}

}  // namespace tandrel::window
