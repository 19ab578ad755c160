// Load file, Load example, the example box, Ctrl+A, Export, About and Visit us.
#include <gtest/gtest.h>

#include <fstream>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "features/example_text.hpp"
#include "support/window_test_support.hpp"
#include "window/click_label.hpp"
#include "window/desktop_platform.hpp"
#include "window/exact_text_edit.hpp"

namespace tandrel::window {
namespace {

namespace fs = std::filesystem;
using testing::q;
using testing::read_bytes;
using testing::write_bytes;

// The argument is the line separator, so the expected text has bare LF between its lines. The
// tests compare it exactly, and a stray CR would fail them.
QString example() {
    return QString::fromStdString(example_text("\n"));
}

class window_actions : public ::testing::Test {
  protected:
    window_actions() {
        // Qt needs its application object before the first widget is built, so this call must stay
        // ahead of the MyForm line.
        testing::test_application();
        form = std::make_unique<MyForm>(platform, testing::scripted_engine(script));
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }

    // Relative names in the tests resolve inside this folder: "in.fa" and dir.path() / "in.fa" are
    // the same file.
    testing::scoped_work_dir dir;
    testing::scripted_platform platform;
    // Held by the fixture and handed to the engine as well, so a test can still change labels or
    // classify after the window exists.
    std::shared_ptr<testing::engine_script> script = std::make_shared<testing::engine_script>();
    std::unique_ptr<MyForm> form;
};

TEST_F(window_actions, load_file_puts_the_exact_text_and_full_path) {
    using namespace std::string_literals;
    struct load_case {
        const char* what;
        // A std::string and not a char pointer, because the UTF-16 case contains zero bytes.
        std::string bytes;
        QString text;
    };
    // The s suffix on the UTF-16 case keeps all 8 bytes (FF FE, then two for each of >, a and LF).
    // Without it the string would stop at the first zero byte, after 3. In the invalid case 0x80
    // cannot start a UTF-8 character, so it is expected as one U+FFFD.
    const load_case cases[] = {
        {"CR LF kept", ">a\r\nACGT\r\n", ">a\r\nACGT\r\n"},
        {"LF alone kept", ">a\nACGT\n", ">a\nACGT\n"},
        {"lone CR kept", ">a\rACGT", ">a\rACGT"},
        {"UTF-16 LE with mark", "\xFF\xFE>\0a\0\n\0"s, ">a\n"},
        {"invalid bytes", ">\x80\n", QString(">") + QChar(0xFFFD) + "\n"},
        {"empty file empties the box", "", ""},
    };
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Old content makes the empty file case meaningful: the box must be emptied by the load,
        // not merely be empty already.
        form->textBox->set_text("old text");
        write_bytes("in.fa", c.bytes);
        platform.open_answer = q(dir.path() / "in.fa");
        click(form->buttonselect);
        EXPECT_EQ(form->textBox->text(), c.text);
        EXPECT_EQ(form->textBox2->text(), q(dir.path() / "in.fa"));
        EXPECT_FALSE(form->textBox->isReadOnly());
    }
    // front() and back() on an empty vector are undefined, so the test stops here if no dialog was
    // opened.
    ASSERT_FALSE(platform.open_dialogs.empty());
    // The first dialog starts in the user's home, the next ones where the last file was
    // (never in the program's folder).
    EXPECT_EQ(platform.open_dialogs.front().initial_directory, platform.home);
    EXPECT_EQ(platform.open_dialogs.back().initial_directory, q(dir.path()));
    EXPECT_TRUE(platform.open_dialogs.back().filter.isEmpty());
    EXPECT_TRUE(platform.messages.empty());
}

TEST_F(window_actions, load_file_reads_a_read_only_file_by_relative_name) {
    write_bytes("ro.fa", ">r\nACGT");
    // fs::permissions replaces the whole mode by default, which leaves no write bit for anyone. A
    // load that asked for write access would fail here for an ordinary user.
    fs::permissions("ro.fa", fs::perms::owner_read | fs::perms::group_read);
    platform.open_answer = "ro.fa";
    click(form->buttonselect);
    EXPECT_EQ(form->textBox->text(), ">r\nACGT");
    EXPECT_EQ(form->textBox2->text(), q(dir.path() / "ro.fa")) << "the full path";
}

TEST_F(window_actions, load_file_failures_change_nothing) {
    form->textBox->set_text("kept");
    form->textBox2->setText("kept.fa");
    // A folder passes a plain existence test but has no bytes to read, so it checks a different
    // failure from the missing file.
    fs::create_directory("folder.fa");
    for (const QString& name : {q(dir.path() / "missing.fa"), q(dir.path() / "folder.fa")}) {
        platform.open_answer = name;
        click(form->buttonselect);
        EXPECT_EQ(form->textBox->text(), "kept");
        EXPECT_EQ(form->textBox2->text(), "kept.fa");
        ASSERT_FALSE(platform.messages.empty());
        // The message must contain the path just picked, so the second pass cannot pass on the
        // message left by the first.
        EXPECT_TRUE(platform.messages.back().text.contains(name))
            << platform.messages.back().text.toStdString();
    }
    platform.open_answer.reset();  // cancelled
    click(form->buttonselect);
    EXPECT_EQ(form->textBox->text(), "kept");
    // One message for each of the two failures above; cancelling adds none.
    EXPECT_EQ(platform.messages.size(), 2u);
}

// A file past the window's limit (a sparse one: no disk needed) and a device without end are
// refused with the box's message, read no further than the limit.
TEST_F(window_actions, load_file_refuses_files_past_the_limit) {
    form->textBox->set_text("kept");
    form->textBox2->setText("kept.fa");
    {
        // The inner block closes the stream, so its bytes are on disk before resize_file changes
        // the length.
        std::ofstream big("big.fa", std::ios::binary);
        big << ">r\nACGT\n";
    }
    // One byte past the limit is the smallest size that exceeds it. The file grows with zero bytes
    // after the valid record, so a refusal cannot come from how the text begins.
    fs::resize_file("big.fa", static_cast<std::uintmax_t>(window_file_limit) + 1);
    // The size reported for /dev/zero says nothing about how much it delivers, so a check of the
    // file size alone would not stop that read.
    for (const QString& name : {q(dir.path() / "big.fa"), QString("/dev/zero")}) {
        // Cleared in each pass so that the count of exactly one message belongs to this file.
        platform.messages.clear();
        platform.open_answer = name;
        click(form->buttonselect);
        EXPECT_EQ(form->textBox->text(), "kept");
        EXPECT_EQ(form->textBox2->text(), "kept.fa");
        ASSERT_EQ(platform.messages.size(), 1u);
        EXPECT_TRUE(platform.messages.back().text.contains("larger than 64 MB"))
            << platform.messages.back().text.toStdString();
    }
}

TEST_F(window_actions, load_example_gives_two_valid_records_and_empties_the_file_name) {
    form->textBox2->setText("/some/file.fa");
    click(form->button1);
    EXPECT_EQ(form->textBox->text(), example());
    EXPECT_EQ(form->textBox->text().count(u'\n'), 3) << "four lines, no newline at the end";
    EXPECT_TRUE(form->textBox2->text().isEmpty());
    // detect fills name and input, which the checks below read, so a failure has to end the test
    // here.
    ASSERT_TRUE(form->detect(55, 0));
    EXPECT_EQ(form->name, (QStringList{"SC_1", "SC_2"}));
    ASSERT_EQ(form->input.size(), 2);
    EXPECT_EQ(form->input[0].size(), 473);
    EXPECT_EQ(form->input[1].size(), 789);
    // The last line has no newline after it; its final bases show that the end of the text is not
    // cut off.
    EXPECT_TRUE(form->input[1].endsWith("GGTATCGAGTACCGATGGAG"));
}

TEST_F(window_actions, example_box_copies_only_on_yes) {
    form->textBox->set_text("untouched");
    platform.clipboard = "before";
    // Answers are used up in order: the first click gets No, the second Yes.
    platform.answers = {false, true};
    click(form->label10);
    EXPECT_EQ(platform.clipboard, "before");
    click(form->label10);
    EXPECT_EQ(platform.clipboard, example());
    ASSERT_EQ(platform.questions.size(), 2u);
    EXPECT_EQ(platform.questions[0].title, "Input example");
    EXPECT_EQ(platform.questions[0].text,
              example() + "\n\n" + "Click Yes button to copy to clipboard");
    // The example box only offers a copy; unlike Load example, it must not touch the sequence box.
    EXPECT_EQ(form->textBox->text(), "untouched");
    EXPECT_TRUE(platform.messages.empty());

    // The user says Yes but the copy fails, which has to be reported. Questions are recorded apart
    // from messages, so this is the first message of the test.
    platform.clipboard_works = false;
    platform.answers = {true};
    click(form->label10);
    ASSERT_EQ(platform.texts().size(), 1u);
    EXPECT_TRUE(platform.texts()[0].contains("clipboard"));
}

TEST_F(window_actions, ctrl_a_selects_all_and_inserts_nothing) {
    const QString text = ">a\nACGT\r\nTT";
    form->textBox->set_text(text);
    QTest::keyClick(form->textBox, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(form->textBox->textCursor().selectionStart(), 0);
    // characterCount includes the paragraph separator that ends every QTextDocument, so the last
    // position a selection can reach is one less.
    EXPECT_EQ(form->textBox->textCursor().selectionEnd(),
              form->textBox->document()->characterCount() - 1);
    EXPECT_EQ(form->textBox->text(), text);

    // The key as X11 delivers it: character code 1.
    form->textBox->moveCursor(QTextCursor::End);
    // The event carries text, so an editor that inserts whatever text a key brings would add an
    // invisible character; the comparison below would show it.
    QKeyEvent code1(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QString(QChar(1)));
    QApplication::sendEvent(form->textBox, &code1);
    EXPECT_TRUE(form->textBox->textCursor().hasSelection());
    EXPECT_EQ(form->textBox->text(), text);

    // Right drops the selection and leaves the cursor at the end. With everything still selected,
    // G would replace the text instead of being appended.
    QTest::keyClick(form->textBox, Qt::Key_Right);
    QTest::keyClicks(form->textBox, "G");
    EXPECT_EQ(form->textBox->text(), text + "G") << "other keys pass on";
}

TEST_F(window_actions, export_writes_table_and_result_beside_the_chosen_name) {
    form->textBox->set_text(">SC_1\n" + QString::fromStdString(testing::dna(80)));
    // Label 0 becomes the verdict N in the exported result below.
    script->labels = {0};
    click(form->button5);
    ASSERT_TRUE(form->button4->isEnabled());
    write_bytes("out_extract.csv", "an older export, replaced without a question");

    // The name is only a base: out.csv gives out_extract.csv and out_predict.csv, and no file is
    // written under the chosen name itself.
    platform.save_answer = q(dir.path() / "out.csv");
    click(form->button4);
    ASSERT_EQ(platform.save_dialogs.size(), 1u);
    EXPECT_EQ(platform.save_dialogs[0].filter, "Text file(*.csv)|*.csv");
    EXPECT_EQ(platform.save_dialogs[0].initial_directory, platform.home);
    EXPECT_EQ(read_bytes("out_extract.csv"), form->textBox1->text().toStdString());
    EXPECT_EQ(read_bytes("out_extract.csv"), read_bytes("Auto_save_extract0.csv"));
    EXPECT_EQ(read_bytes("out_predict.csv"), "The result is:\nSC_1,N\n");
    EXPECT_FALSE(fs::exists("out.csv"));

    // other.txt loses .txt and leaves other, so the cut does not depend on the extension being
    // .csv.
    platform.save_answer = q(dir.path() / "other.txt");  // the last four characters go
    click(form->button4);
    EXPECT_TRUE(fs::exists("other_extract.csv"));
    EXPECT_TRUE(fs::exists("other_predict.csv"));
    EXPECT_EQ(platform.save_dialogs[1].initial_directory, q(dir.path()));  // the last folder

    // directory_iterator has no specified order; a set makes two listings comparable.
    const auto names = [] {
        std::set<fs::path> out;
        for (const auto& entry : fs::directory_iterator(".")) out.insert(entry.path());
        return out;
    };
    const std::set<fs::path> before = names();
    platform.save_answer.reset();  // cancelled
    click(form->button4);
    EXPECT_EQ(names(), before);
    // The one message is the verdict from Predict, so neither the two exports nor the cancelled
    // one showed anything.
    EXPECT_EQ(platform.texts().size(), 1u) << "only the result box";
}

TEST_F(window_actions, export_before_any_complete_prediction_writes_an_empty_result) {
    form->textBox->set_text(">x\n" + QString::fromStdString(testing::dna(60)));
    // Classification yields no result, so Predict ends with error5, yet the feature table is
    // already shown and can be exported.
    script->classify = testing::engine_script::outcome::nothing;
    click(form->button5);
    ASSERT_EQ(platform.texts(), std::vector<QString>{"error5"});
    platform.save_answer = q(dir.path() / "e.csv");
    click(form->button4);
    EXPECT_EQ(read_bytes("e_extract.csv"), form->textBox1->text().toStdString());
    // Without verdicts even the heading line "The result is:" is left out.
    EXPECT_EQ(read_bytes("e_predict.csv"), "");
}

TEST_F(window_actions, export_failure_names_the_file_and_leaves_no_half_file) {
    form->textBox->set_text(">x\n" + QString::fromStdString(testing::dna(60)));
    click(form->button5);
    fs::create_directory("out_predict.csv");  // cannot be replaced by a file
    platform.save_answer = q(dir.path() / "out.csv");
    click(form->button4);
    EXPECT_TRUE(fs::exists("out_extract.csv")) << "the table was still exported";
    const std::vector<QString> texts = platform.texts();
    // texts[0] is the result of Predict and texts[1] the failed export.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[1].contains(q(dir.path() / "out_predict.csv"))) << texts[1].toStdString();
    // A failed write must not leave its temporary file behind, so no name in the folder may
    // contain .tmp.
    for (const auto& entry : fs::directory_iterator(".")) {
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    }

    // With the folder missing both files fail, each with its own message: 2 earlier ones and 2 new
    // make 4. The table is written first, so its message is at index 2.
    platform.save_answer = q(dir.path() / "no such folder" / "out.csv");
    click(form->button4);
    ASSERT_EQ(platform.texts().size(), 4u);
    EXPECT_TRUE(platform.texts()[2].contains("no such folder/out_extract.csv"));
}

TEST_F(window_actions, about_and_visit_us_use_the_shipped_page) {
    // An installed tree (a build tree has the same layout): <prefix>/bin/tandrel-gui and
    // <prefix>/share/doc/tandrel/index.html.
    fs::create_directories("prefix/bin");
    fs::create_directories("prefix/share/doc/tandrel");
    write_bytes("prefix/share/doc/tandrel/index.html", "<html></html>");
    // The page is in neither this folder nor one below it: it is found from the parent, as
    // prefix/share/doc/tandrel.
    platform.folder = q(dir.path() / "prefix" / "bin");
    // The path is absolute and starts with a slash, so the address begins with three.
    const QString address = "file://" + q(dir.path() / "prefix/share/doc/tandrel/index.html");

    click(form->label14);
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "About");
    EXPECT_EQ(platform.messages[0].text,
              "A software to predict the existence of an ORI in a DNA sequence to it.\n"
              "\n"
              "Version : 1.1\n"
              "\n"
              "Author information : \n"
              "       The Tandrel developers\n"
              "       Tandrel open-source project\n"
              "\n" +
                  address + "\n");

    click(form->label15);
    ASSERT_EQ(platform.opened.size(), 1u);
    EXPECT_EQ(platform.opened[0].toString(), address);

    // A page beside the executable comes first.
    fs::create_directories("prefix/bin/docs");
    write_bytes("prefix/bin/docs/index.html", "<html></html>");
    click(form->label15);
    EXPECT_EQ(platform.opened.back().toLocalFile(), q(dir.path() / "prefix/bin/docs/index.html"));
    // Still only the About box: opening the page shows no message of its own.
    EXPECT_EQ(platform.messages.size(), 1u);
}

TEST_F(window_actions, visit_us_failures_get_a_message) {
    fs::create_directory("bin");
    platform.folder = q(dir.path() / "bin");
    click(form->label15);
    ASSERT_EQ(platform.texts().size(), 1u);
    // Both places are named in the order they are tried, the one beside the program first.
    EXPECT_EQ(platform.texts()[0], "The documentation page was not found: looked for " +
                                       q(dir.path() / "bin/docs/index.html") + " and " +
                                       q(dir.path() / "share/doc/tandrel/index.html") + ".");
    EXPECT_TRUE(platform.opened.empty());
    EXPECT_TRUE(form->about_text().contains(q(dir.path() / "bin/docs/index.html")))
        << "About names the first place when there is no page";

    fs::create_directories("bin/docs");
    write_bytes("bin/docs/index.html", "<html></html>");
    // Now the page exists but opening it fails, which must give a different message from a missing
    // page.
    platform.browser_works = false;
    click(form->label15);
    ASSERT_EQ(platform.texts().size(), 2u);
    EXPECT_TRUE(platform.texts()[1].contains("browser"));
}

// The WinForms form alternates description and patterns, split by bars. Semicolons between
// patterns become spaces, and the patterns are added in brackets unless the description already
// shows them, as "Text file(*.csv)" does.
TEST(file_dialog_filter, winforms_pairs_become_qt_filters) {
    EXPECT_EQ(qt_name_filters("Text file(*.csv)|*.csv"), QStringList{"Text file(*.csv)"});
    EXPECT_EQ(qt_name_filters("Images|*.png;*.jpg|All|*.*"),
              (QStringList{"Images (*.png *.jpg)", "All (*.*)"}));
    EXPECT_TRUE(qt_name_filters("").isEmpty());
    EXPECT_EQ(default_suffix("Text file(*.csv)|*.csv"), "csv");
    // A wildcard extension names no suffix, so the result is empty and not "*".
    EXPECT_EQ(default_suffix("All|*.*"), "");
    EXPECT_EQ(default_suffix(""), "");
}

}  // namespace
}  // namespace tandrel::window
