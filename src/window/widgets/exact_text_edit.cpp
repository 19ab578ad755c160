#include "window/exact_text_edit.hpp"

#include <algorithm>
#include <limits>

#include <QKeyEvent>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>

namespace tandrel::window {

namespace {
// Characters that QTextDocument cannot hold and their stand-ins (U+10FFF0 + index).
constexpr char16_t fragile[] = {u'\r', u'\u2029', u'\uFDD0', u'\uFDD1'};
constexpr char16_t stand_in_high = 0xDBFF;  // high surrogate of U+10FC00..U+10FFFF
constexpr char16_t stand_in_low = 0xDFF0;   // low surrogate of U+10FFF0

QString to_document(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        int k = 0;
        while (k < 4 && c != fragile[k]) ++k;
        if (k == 4) {
            out.append(c);
        } else {
            out.append(QChar(stand_in_high));
            out.append(QChar(static_cast<char16_t>(stand_in_low + k)));
        }
    }
    return out;
}

// `raw` is the document's raw text, with U+2029 between paragraphs.
QString from_document(const QString& raw) {
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char16_t c = raw[i].unicode();
        if (c == u'\u2029') {
            out.append(u'\n');
        } else if (c == stand_in_high && i + 1 < raw.size() &&
                   raw[i + 1].unicode() >= stand_in_low &&
                   raw[i + 1].unicode() < stand_in_low + 4) {
            out.append(QChar(fragile[raw[i + 1].unicode() - stand_in_low]));
            ++i;
        } else {
            out.append(QChar(c));
        }
    }
    return out;
}

bool inserts_text(const QKeyEvent& e) {
    if (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) return true;
    if (e.text().isEmpty() || (e.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        return false;
    }
    return e.text().front().isPrint() || e.text().front() == u'\t';
}
}  // namespace

exact_text_edit::exact_text_edit(QWidget* parent) : QPlainTextEdit(parent) {}

QString exact_text_edit::text() const {
    return from_document(document()->toRawText());
}

void exact_text_edit::set_text(const QString& text) {
    setPlainText(to_document(text));
}

qsizetype exact_text_edit::room() const {
    if (max_length_ <= 0) return std::numeric_limits<qsizetype>::max();
    // characterCount counts one more than the text; stand-ins count two, erring on the safe side.
    const QTextCursor cursor = textCursor();
    const qsizetype used =
        document()->characterCount() - 1 - (cursor.selectionEnd() - cursor.selectionStart());
    return std::max<qsizetype>(0, max_length_ - used);
}

void exact_text_edit::keyPressEvent(QKeyEvent* event) {
    if (key_press_ && key_press_(*event)) {
        event->accept();
        return;
    }
    if (!isReadOnly() && inserts_text(*event) && room() < event->text().size()) {
        event->accept();  // the box is full: the key adds nothing
        return;
    }
    // Qt makes Shift+Enter a U+2028 line separator inside the paragraph; a user means a new
    // line, as plain Enter gives.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), static_cast<ushort>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void exact_text_edit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) return QPlainTextEdit::insertFromMimeData(source);
    QString text = source->text();
    const qsizetype free = room();
    if (text.size() > free) text.truncate(free);
    QMimeData mapped;
    mapped.setText(to_document(text));
    QPlainTextEdit::insertFromMimeData(&mapped);
}

QMimeData* exact_text_edit::createMimeDataFromSelection() const {
    auto* mime = new QMimeData;
    mime->setText(from_document(textCursor().selectedText()));
    return mime;
}

}  // namespace tandrel::window
