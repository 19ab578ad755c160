#pragma once
/// A multi-line plain-text box that gives its text back exactly as it was set, typed or
/// pasted.

#include <functional>

#include <QPlainTextEdit>
#include <QString>

class QKeyEvent;
class QMimeData;

namespace tandrel::window {

/// QTextDocument turns CR, CR LF, U+2029 and U+FDD0/U+FDD1 into paragraph breaks, which read
/// back as LF, so this box keeps those four characters inside its document as stand-ins
/// from the supplementary private-use plane (U+10FFF0 to U+10FFF3) and maps them back on the
/// way out. LF is a paragraph break; a typed Enter is LF. A text that already holds one of
/// the stand-ins reads back with the character it stands for. Use on the GUI thread only.
class exact_text_edit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit exact_text_edit(QWidget* parent = nullptr);

    /// The whole text, character for character.
    QString text() const;
    /// Replaces the whole text (no length limit applies) and puts the cursor at its start.
    void set_text(const QString& text);

    /// Most UTF-16 units that typing or pasting may bring the text to; 0: no limit.
    void set_max_length(int units) { max_length_ = units; }
    int max_length() const { return max_length_; }

    /// Called first for every key press; returning true marks the key handled, so the box
    /// does nothing more with it.
    void set_key_press_handler(std::function<bool(QKeyEvent&)> handler) {
        key_press_ = std::move(handler);
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

  private:
    // Units that may still be typed or pasted over the current selection.
    qsizetype room() const;

    int max_length_ = 0;
    std::function<bool(QKeyEvent&)> key_press_;
};

}  // namespace tandrel::window
