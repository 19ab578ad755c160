#pragma once
/// The window's desktop services through Qt.

#include <QStringList>

#include "window/window_platform.hpp"

namespace tandrel::window {

/// Qt's message boxes (plain text), Qt file dialogs, the system clipboard and
/// QDesktopServices. Needs a QApplication; GUI thread only.
class desktop_platform final : public window_platform {
  public:
    void show_message(QWidget* owner, const QString& text) override;
    void show_titled_message(QWidget* owner, const QString& title, const QString& text) override;
    bool ask_yes_no(QWidget* owner, const QString& title, const QString& text) override;
    std::optional<QString> choose_file_to_open(QWidget* owner, const file_dialog& dialog) override;
    std::optional<QString> choose_file_to_save(QWidget* owner, const file_dialog& dialog) override;
    bool set_clipboard_text(const QString& text) override;
    bool open_address(const QUrl& address) override;
    QString program_folder() const override;
    QString home_folder() const override;
    std::optional<QString> remove_file(const QString& name) override;
};

/// Qt name filters for a filter in "description|patterns" pairs: "Text file(*.csv)|*.csv"
/// gives "Text file(*.csv)"; a description without its patterns in parentheses gets them
/// added. Empty: no filter. Pure.
QStringList qt_name_filters(const QString& filter);

/// The extension that a save dialog adds to a bare name: that of the filter's first pattern
/// when it has the form "*.ext" ("csv" for "Text file(*.csv)|*.csv"), else empty. Pure.
QString default_suffix(const QString& filter);

}  // namespace tandrel::window
