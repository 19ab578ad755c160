#pragma once
/// The desktop services that the window uses, behind an interface so that tests can answer
/// them: modal message boxes, file dialogs, the clipboard, opening an address, the program's
/// folder and deleting a file.

#include <optional>

#include <QString>

class QUrl;
class QWidget;

namespace tandrel::window {

/// Settings of one file dialog of the window.
struct file_dialog {
    /// Filter in pairs "description|patterns|description|patterns..." (patterns separated
    /// by ';'); empty: every file is listed.
    QString filter;
    /// Folder shown first.
    QString initial_directory;
};

/// All calls come from the window's thread; the modal ones return once the user is done.
class window_platform {
  public:
    virtual ~window_platform() = default;

    /// A message box with the text, an OK button and no title.
    virtual void show_message(QWidget* owner, const QString& text) = 0;
    /// A message box with a title, the text and an OK button.
    virtual void show_titled_message(QWidget* owner, const QString& title, const QString& text) = 0;
    /// A message box with a title, the text and the buttons Yes and No; true for Yes.
    virtual bool ask_yes_no(QWidget* owner, const QString& title, const QString& text) = 0;

    /// An open-file dialog; the chosen file's full path, or nothing when cancelled.
    virtual std::optional<QString> choose_file_to_open(QWidget* owner,
                                                       const file_dialog& dialog) = 0;
    /// A save-file dialog that adds the filter's extension to a name without one; the chosen
    /// full path, or nothing when cancelled.
    virtual std::optional<QString> choose_file_to_save(QWidget* owner,
                                                       const file_dialog& dialog) = 0;

    /// Puts plain text on the clipboard; false when the clipboard did not take it.
    virtual bool set_clipboard_text(const QString& text) = 0;
    /// Asks the desktop to open the address with its default handler and returns at once;
    /// false when no handler could be started.
    virtual bool open_address(const QUrl& address) = 0;

    /// The folder that holds the program's executable.
    virtual QString program_folder() const = 0;
    /// The user's home folder, where file dialogs start before a file has been chosen.
    virtual QString home_folder() const = 0;

    /// Deletes the file `name` (relative names: the working directory) if it exists and is
    /// not a folder. Nothing when done or nothing to do, otherwise the reason it failed.
    virtual std::optional<QString> remove_file(const QString& name) = 0;
};

}  // namespace tandrel::window
