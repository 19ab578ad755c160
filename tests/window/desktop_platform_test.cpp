// The Qt side of the platform layer: message boxes as the window needs them, the clipboard
// and deleting feature files.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractButton>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

#include "features/example_text.hpp"
#include "support/window_test_support.hpp"
#include "window/desktop_platform.hpp"

namespace tandrel::window {
namespace {

namespace fs = std::filesystem;

// What a message box showed, copied out because the box is closed before the test can look at it.
struct seen_box {
    QString title, text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::StandardButtons buttons;
};

// Waits for the next modal message box, records it and presses `answer`.
void answer_next_box(seen_box& seen, QMessageBox::StandardButton answer) {
    // The call under test blocks in the box's own event loop, so this must be queued beforehand;
    // the timer then fires inside that loop. If no box is up yet, it queues itself again.
    QTimer::singleShot(0, [&seen, answer] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return answer_next_box(seen, answer);
        // Recorded before the click, since the click ends the box.
        seen = {box->windowTitle(), box->text(), box->textFormat(), box->standardButtons()};
        box->button(answer)->click();
    });
}

// U+200B is invisible but allows a line break, so removing it recovers the text as the user reads
// it.
QString without_zero_width_spaces(QString s) {
    return s.remove(QChar(0x200B));
}

TEST(desktop_platform, plain_message_box_has_no_title_and_shows_text_as_is) {
    testing::test_application();
    desktop_platform platform;
    seen_box seen;
    answer_next_box(seen, QMessageBox::Ok);
    platform.show_message(nullptr, "<b>SC_1</b>,P");
    EXPECT_TRUE(seen.title.isEmpty());
    EXPECT_EQ(seen.text, "<b>SC_1</b>,P");
    // With automatic format detection the <b> tags could be rendered as bold instead of being
    // shown.
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);

    answer_next_box(seen, QMessageBox::Ok);
    platform.show_titled_message(nullptr, "About", "Version : 1.1\n");
    EXPECT_EQ(seen.title, "About");
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
}

TEST(desktop_platform, yes_no_box_and_long_lines) {
    testing::test_application();
    desktop_platform platform;
    const QString example = QString::fromStdString(example_text("\n"));
    seen_box seen;
    answer_next_box(seen, QMessageBox::Yes);
    EXPECT_TRUE(platform.ask_yes_no(nullptr, "Input example", example));
    EXPECT_EQ(seen.title, "Input example");
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    // Sequence lines may wrap anywhere in the box; the characters shown are the example's.
    EXPECT_EQ(without_zero_width_spaces(seen.text), example);
    // Together with the check above, this shows that break points were inserted and that nothing
    // else changed.
    EXPECT_NE(seen.text, example);

    answer_next_box(seen, QMessageBox::No);
    EXPECT_FALSE(platform.ask_yes_no(nullptr, "Input example", "short words stay whole"));
    // Compared without stripping, so a break point added to short words would fail here.
    EXPECT_EQ(seen.text, "short words stay whole");
}

TEST(desktop_platform, clipboard_and_program_folder) {
    testing::test_application();
    desktop_platform platform;
    EXPECT_TRUE(platform.set_clipboard_text(">a\r\nACGT"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ">a\r\nACGT");
    EXPECT_EQ(platform.program_folder(), QCoreApplication::applicationDirPath());
}

TEST(desktop_platform, remove_file_deletes_files_only) {
    testing::test_application();
    testing::scoped_work_dir dir;
    desktop_platform platform;
    testing::write_bytes("res0.csv", ",0\r\n");
    fs::create_directory("res1.csv");
    // An empty optional means there is no failure to report. The folder and the missing file below
    // give the same result, so it does not prove that something was deleted.
    EXPECT_EQ(platform.remove_file("res0.csv"), std::nullopt);
    EXPECT_FALSE(fs::exists("res0.csv"));
    EXPECT_EQ(platform.remove_file("res1.csv"), std::nullopt) << "a folder is not a file";
    EXPECT_TRUE(fs::is_directory("res1.csv"));
    EXPECT_EQ(platform.remove_file("res2.csv"), std::nullopt) << "nothing to do";

    fs::create_directory("locked");
    testing::write_bytes("locked/res3.csv", "x");
    // Deleting a file needs write permission on its folder, not on the file, so taking it from the
    // folder makes the removal fail.
    fs::permissions("locked", fs::perms::owner_read | fs::perms::owner_exec);
    if (::geteuid() != 0) {  // the superuser may delete from a read-only folder
        const std::optional<QString> reason = platform.remove_file("locked/res3.csv");
        // Must hold before reason is dereferenced on the next line.
        ASSERT_TRUE(reason.has_value());
        EXPECT_FALSE(reason->isEmpty());
        EXPECT_TRUE(fs::exists("locked/res3.csv"));
    }
}

}  // namespace
}  // namespace tandrel::window
