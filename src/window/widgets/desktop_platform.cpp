/*
 * Carries out the window's desktop requests with Qt widgets and services, and file deletion with
 * std::filesystem. The three message methods share one box builder and the two file choosers one
 * dialog builder, so text treatment and dialog setup each live in one place. Filter strings are
 * translated into Qt's form on the way to a dialog. The class keeps no state between calls.
 */
#include "window/desktop_platform.hpp"

#include <filesystem>
#include <system_error>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUrl>

namespace tandrel::window {

namespace {
// A message box wraps only between words, and a sequence line is one long word: for display,
// long runs without spaces get a zero-width space after every character so that they wrap
// at the box's edge. Shorter runs are left alone.
QString wrappable(const QString& text) {
    constexpr qsizetype long_run = 64;
    QString out;
    out.reserve(text.size());
    qsizetype run_start = 0;
    // Runs one step past the end, so that the end of the text closes the last run just as a space
    // does.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !text[i].isSpace()) continue;
        const QStringView run = QStringView(text).mid(run_start, i - run_start);
        // A run of 64 characters stays as it is; one of 65 gets 65 extra zero-width spaces. Only
        // the displayed copy changes, not the caller's text.
        if (run.size() <= long_run) {
            out.append(run);
        } else {
            for (const QChar c : run) out.append(c).append(QChar(0x200B));
        }
        if (i < text.size()) out.append(text[i]);
        run_start = i + 1;
    }
    return out;
}

QMessageBox::StandardButton run_box(QWidget* owner, const QString& title, const QString& text,
                                    QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::NoIcon, title, wrappable(text), buttons, owner);
    box.setTextFormat(Qt::PlainText);  // names and file texts are shown as they are
    // exec blocks until the box is closed and returns the button that closed it.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

std::optional<QString> run_file_dialog(QWidget* owner, const file_dialog& dialog, bool save) {
    QFileDialog box(owner);
    box.setDirectory(dialog.initial_directory);
    box.setNameFilters(qt_name_filters(dialog.filter));
    if (save) {
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setFileMode(QFileDialog::AnyFile);
        // Set only for saving: Qt adds this suffix to a name typed without one, and an empty
        // suffix adds nothing.
        box.setDefaultSuffix(default_suffix(dialog.filter));
    } else {
        box.setAcceptMode(QFileDialog::AcceptOpen);
        box.setFileMode(QFileDialog::ExistingFile);
    }
    // Cancelling and an accepted dialog without a selection both count as no choice, so front() is
    // never called on an empty list.
    if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
    return box.selectedFiles().front();
}
}  // namespace

QStringList qt_name_filters(const QString& filter) {
    QStringList out;
    const QStringList parts = filter.split(u'|');
    // Steps through whole pairs; a last description without patterns is dropped. An empty filter
    // splits into one empty part, so the list stays empty.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ');
        const QString& description = parts[i];
        // Qt takes the patterns from the parentheses, separated by spaces: "Text|*.txt;*.csv"
        // becomes "Text (*.txt *.csv)". A description that already ends in parentheses is kept
        // unchanged.
        out.append(description.endsWith(u')') && description.contains(u'(')
                       ? description
                       : description + " (" + patterns + ")");
    }
    return out;
}

QString default_suffix(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    if (parts.size() < 2) return {};
    const QString first = parts[1].split(u';').front().trimmed();
    if (!first.startsWith("*.")) return {};
    const QString extension = first.mid(2);
    // A wildcard cannot be part of a real file name's ending, so "*.*" gives no suffix, while
    // "*.tar.gz" gives "tar.gz".
    if (extension.contains(u'*') || extension.contains(u'?')) return {};
    return extension;
}

void desktop_platform::show_message(QWidget* owner, const QString& text) {
    run_box(owner, QString(), text, QMessageBox::Ok);
}

void desktop_platform::show_titled_message(QWidget* owner, const QString& title,
                                           const QString& text) {
    run_box(owner, title, text, QMessageBox::Ok);
}

bool desktop_platform::ask_yes_no(QWidget* owner, const QString& title, const QString& text) {
    // Closing the box without choosing Yes counts as No.
    return run_box(owner, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> desktop_platform::choose_file_to_open(QWidget* owner,
                                                             const file_dialog& dialog) {
    return run_file_dialog(owner, dialog, false);
}

std::optional<QString> desktop_platform::choose_file_to_save(QWidget* owner,
                                                             const file_dialog& dialog) {
    return run_file_dialog(owner, dialog, true);
}

bool desktop_platform::set_clipboard_text(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text);
    // setText reports no result, so reading the text back is how a failure is noticed.
    return clipboard->text() == text;
}

bool desktop_platform::open_address(const QUrl& address) {
    return QDesktopServices::openUrl(address);
}

QString desktop_platform::program_folder() const {
    return QCoreApplication::applicationDirPath();
}

QString desktop_platform::home_folder() const {
    return QDir::homePath();
}

std::optional<QString> desktop_platform::remove_file(const QString& name) {
    const std::filesystem::path path(QFile::encodeName(name).toStdString());
    std::error_code ec;
    // Looks at a symbolic link itself and not at its target, so a link to a folder is not taken
    // for a folder and is removed as a link.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (!std::filesystem::exists(status) || std::filesystem::is_directory(status)) {
        return std::nullopt;
    }
    // remove also returns false, without an error, when the file vanished after the check; that
    // counts as done, so `ec` decides.
    if (!std::filesystem::remove(path, ec) && ec) return QString::fromStdString(ec.message());
    return std::nullopt;
}

}  // namespace tandrel::window
