// The text boxes give back exactly what was put in: set, pasted, copied or typed.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "support/window_test_support.hpp"
#include "window/exact_text_edit.hpp"

namespace tandrel::window {
namespace {

// The explicit length carries an embedded NUL through; a conversion that looks for a terminator
// would stop there.
QString u16(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}

// Texts that a QTextDocument alone would change on the way in or out.
std::vector<QString> awkward_texts() {
    using namespace std::string_literals;
    // QTextDocument's plain text turns U+2028, U+2029, U+FDD0 and U+FDD1 into line feeds and
    // no-break spaces into ordinary ones. The s suffix on the NUL entry keeps the characters after
    // \0.
    return {
        "",
        "\n",
        "a\rb",
        "a\r\nb\r\n",
        "\r\r\n\n\r",
        u16(u"x\u2029y\u2028z"),
        u16(u"\uFDD0\uFDD1"),
        u16(u"no\u00A0break"),
        u16(u"nul \0 and \U0001F600"s),
        "tab\tend\n\n",
        ">SC_1\nACGT\n>SC_2\nGGCC",
    };
}

TEST(exact_text_edit, set_text_round_trip) {
    testing::test_application();
    exact_text_edit box;
    for (const QString& text : awkward_texts()) {
        box.set_text(text);
        EXPECT_EQ(box.text(), text) << text.toStdString();
    }
}

TEST(exact_text_edit, paste_and_copy_keep_every_character) {
    testing::test_application();
    QClipboard* clipboard = QGuiApplication::clipboard();
    ASSERT_NE(clipboard, nullptr);
    exact_text_edit box;
    for (const QString& text : awkward_texts()) {
        clipboard->setText(text);
        // Checks the clipboard by itself first, so that a later mismatch points to the box.
        ASSERT_EQ(clipboard->text(), text) << "clipboard of the offscreen platform";
        // Pasting between two brackets shows that line ends at either edge of the text survive.
        box.set_text("[]");
        QTextCursor cursor = box.textCursor();
        cursor.setPosition(1);
        // textCursor() returns a copy, so the moved cursor has to be set back.
        box.setTextCursor(cursor);
        box.paste();
        EXPECT_EQ(box.text(), "[" + text + "]") << text.toStdString();

        box.set_text(text);
        box.selectAll();
        box.copy();
        EXPECT_EQ(clipboard->text(), text) << text.toStdString();
    }
}

TEST(exact_text_edit, typed_enter_is_lf) {
    testing::test_application();
    exact_text_edit box;
    QTest::keyClicks(&box, ">a");
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClicks(&box, "ACGT");
    // Key_Return is the main key and Key_Enter the one on the keypad; both must give a single line
    // feed.
    QTest::keyClick(&box, Qt::Key_Enter);
    // Shift+Enter is a new line too, not Qt's in-paragraph U+2028 separator.
    QTest::keyClicks(&box, ">b");
    QTest::keyClick(&box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&box, "GG");
    EXPECT_EQ(box.text(), ">a\nACGT\n>b\nGG");
}

TEST(exact_text_edit, length_limit_applies_to_typing_and_pasting_only) {
    testing::test_application();
    exact_text_edit box;
    box.set_max_length(5);
    QTest::keyClicks(&box, "abcdefg");
    EXPECT_EQ(box.text(), "abcde");
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClick(&box, Qt::Key_Backspace);
    // Two of five characters remain after the backspaces, so only the first three of the pasted
    // six fit.
    QGuiApplication::clipboard()->setText("123456");
    box.paste();
    EXPECT_EQ(box.text(), "ab123");

    box.selectAll();  // pasting over a selection makes room for it
    // The whole text is selected and will be replaced, so all five places are free and "12345"
    // goes in.
    box.paste();
    EXPECT_EQ(box.text(), "12345");

    // Text set by the program is kept whole, although its 28 characters exceed the limit of 5.
    box.set_text("a much longer text than five");
    EXPECT_EQ(box.text(), "a much longer text than five");
}

}  // namespace
}  // namespace tandrel::window
