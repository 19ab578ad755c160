// Splitting and checking of the input text, and what `detect` does with the window.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "support/window_test_support.hpp"
#include "window/exact_text_edit.hpp"
#include "window/fasta_check.hpp"

namespace tandrel::window {
namespace {

using testing::dna;

// The same length and seed give the same bases, so a test can call this again for its expected
// value instead of keeping the string.
QString seq(std::size_t n, unsigned seed = 1) {
    return QString::fromStdString(dna(n, seed));
}

// The figure is the minimum length of one record's sequence, which is 55 in the tests using this
// constant.
const QString too_short = "Input error, the number of sequences is less than 55";
const QString illegal = "Input error, illegal characters detected : ";

// One input with the complete expected result, including what is left in the lists when the check
// stops early.
struct fasta_case {
    const char* what;
    QString text;
    QString message;  // empty: passes
    // Number of records found, kept even when the text is refused: six records give 6 although no
    // name is stored.
    int len;
    QStringList names;   // names stored (up to the failing record)
    // A record without a line feed after its name stores the name but no sequence, while a name
    // line followed by nothing stores an empty sequence.
    QStringList inputs;  // sequences stored (up to the failing record)
};

std::vector<fasta_case> fasta_cases() {
    // s30 and s25 join to exactly 55 bases, so the joined-lines case passes only if both lines are
    // counted and the blank ones add nothing. Two s30 around a bad character make 61, long enough
    // that length is not the fault.
    const QString s55 = seq(55), s54 = seq(54), s30 = seq(30, 2), s25 = seq(25, 3);
    std::vector<fasta_case> c = {
        {"empty text", "", "Please enter the gene sequence in FASTA format", 0, {}, {}},
        {"no '>'", s55 + "\n" + s55, "Please enter the gene sequence in FASTA format", 0, {}, {}},
        {"six records, all invalid", ">a\n>b\n>c\n>d\n>e\n>f", "no much than 5 samples", 6, {}, {}},
        {"exactly 55 passes", ">a\n" + s55, "", 1, {"a"}, {s55}},
        {"54 is too short", ">a\n" + s54, too_short, 1, {"a"}, {s54}},
        {"text before the first '>' is ignored", "acgt 123 x\r\n>n\n" + s55, "", 1, {"n"}, {s55}},
        {"'>' inside a line starts a record",
         ">r\n" + s55 + "ACGT>ACGT\n" + s55,
         "",
         2,
         {"r", "ACGT"},
         {s55 + "ACGT", s55}},
        {"'>>' makes an empty first record", ">>a\n" + s55, too_short, 2, {""}, {}},
        {"name line then nothing", ">a\n", too_short, 1, {"a"}, {""}},
        {"no newline at all", ">" + seq(200), too_short, 1, {seq(200)}, {}},
        {"lines joined, blank lines add nothing",
         ">a\n" + s30 + "\n\n" + s25 + "\n\n",
         "",
         1,
         {"a"},
         {s30 + s25}},
        {"empty name is accepted", ">\n" + s55, "", 1, {""}, {s55}},
        {"name kept with spaces and tabs", "> x\ty \n" + s55, "", 1, {" x\ty "}, {s55}},
        {"lower-case base", ">a\n" + s30 + "a" + s30, illegal + "a", 1, {"a"}, {s30 + "a" + s30}},
        {"N", ">a\n" + s30 + "N" + s30, illegal + "N", 1, {"a"}, {s30 + "N" + s30}},
        {"U", ">a\n" + s30 + "U" + s30, illegal + "U", 1, {"a"}, {s30 + "U" + s30}},
        {"space", ">a\n" + s30 + " " + s30, illegal + " ", 1, {"a"}, {s30 + " " + s30}},
        {"tab", ">a\n" + s30 + "\t" + s30, illegal + "\t", 1, {"a"}, {s30 + "\t" + s30}},
        {"trailing blank", ">a\n" + s55 + " \n", illegal + " ", 1, {"a"}, {s55 + " "}},
        {"first illegal character is reported",
         ">a\n" + s55 + "xN",
         illegal + "x",
         1,
         {"a"},
         {s55 + "xN"}},
        {"lone CR inside a sequence",
         ">a\n" + s30 + "\r" + s30,
         illegal + "\r",
         1,
         {"a"},
         {s30 + "\r" + s30}},
        {"CR LF line ends leave CR in name and sequence",
         ">a\r\n" + s55 + "\r\n",
         illegal + "\r",
         1,
         {"a\r"},
         {s55 + "\r"}},
        {"second of three fails, third never looked at",
         ">a\n" + s55 + ">b\n" + s30 + "N" + s30 + ">c\nxyz",
         illegal + "N",
         3,
         {"a", "b"},
         {s55, s30 + "N" + s30}},
    };
    // Five is the highest count accepted. Each record has its own seed, so sequences stored in the
    // wrong order would show.
    QString five;
    QStringList names, inputs;
    for (int i = 0; i < 5; ++i) {
        const QString s = seq(60, static_cast<unsigned>(10 + i));
        five += ">r" + QString::number(i) + "\n" + s + "\n";
        names << "r" + QString::number(i);
        inputs << s;
    }
    c.push_back({"five records are accepted", five, "", 5, names, inputs});
    return c;
}

TEST(check_fasta, cases) {
    for (const fasta_case& c : fasta_cases()) {
        SCOPED_TRACE(c.what);
        // 55 is the minimum length; the last argument matters only when that minimum is 0.
        const fasta_check r = check_fasta(c.text, 55, 0);
        EXPECT_EQ(r.passed, c.message.isEmpty());
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.len, c.len);
        // This flag reflects the record count alone: it stays true when a record is too short or
        // holds an illegal character.
        EXPECT_EQ(r.counts_passed, c.len >= 1 && c.len <= 5);
        EXPECT_EQ(r.name, c.names);
        EXPECT_EQ(r.input, c.inputs);
    }
}

// With a minimum of 0 the required length is the third argument plus 3. The five bases of ACGTA
// meet 2 + 3 = 5 but not 3 + 3 = 6.
TEST(check_fasta, zero_minimum_takes_tiers_plus_three) {
    EXPECT_TRUE(check_fasta(">a\nACGTA", 0, 2).passed);
    const fasta_check r = check_fasta(">a\nACGTA", 0, 3);
    EXPECT_FALSE(r.passed);
    EXPECT_EQ(r.message, "Input error, the number of sequences is less than 6");
}

// The window's side: the message box, the progress values and the fields.
class detect_in_window : public ::testing::Test {
  protected:
    detect_in_window() {
        testing::test_application();
        form = std::make_unique<MyForm>(platform, testing::scripted_engine(script));
        // Lets the platform note the bar's value at the moment a message is shown, which the
        // failing-record test reads as progress.
        platform.bar = form->progressBar1;
    }
    testing::scripted_platform platform;
    std::shared_ptr<testing::engine_script> script = std::make_shared<testing::engine_script>();
    // Declared last and so destroyed first, while the platform it was given still exists.
    std::unique_ptr<MyForm> form;
};

TEST_F(detect_in_window, success_sets_fields_and_progress_20) {
    form->textBox->set_text(">x\n" + seq(55) + "\n>y\n" + seq(60));
    // Created just before the call, so the recorded values are those set by detect.
    testing::progress_spy spy(*form->progressBar1);
    EXPECT_TRUE(form->detect(55, 0));
    EXPECT_EQ(spy.values, (std::vector<int>{10, 20}));
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(form->len, 2);
    EXPECT_EQ(form->name, (QStringList{"x", "y"}));
    EXPECT_EQ(form->input, (QStringList{seq(55), seq(60)}));
}

TEST_F(detect_in_window, failing_record_shows_message_at_10_then_resets_to_0) {
    form->textBox->set_text(">x\n" + seq(54));
    testing::progress_spy spy(*form->progressBar1);
    EXPECT_FALSE(form->detect(55, 0));
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].text, too_short);
    EXPECT_TRUE(platform.messages[0].title.isEmpty());
    // The message appears while the bar is still at 10; the reset to 0 comes only after it.
    EXPECT_EQ(platform.messages[0].progress, 10);
    EXPECT_EQ(spy.values, (std::vector<int>{10, 0}));
}

TEST_F(detect_in_window, count_failures_leave_progress_untouched) {
    // One text has no record and the other has six, so both fail on the count, before any record
    // is checked.
    for (const QString& text : {QString("no record"), QString(">a\n>b\n>c\n>d\n>e\n>f\n")}) {
        // 37 is a value detect does not set in the other tests, so any write to the bar would be
        // noticed.
        form->progressBar1->setValue(37);
        form->textBox->set_text(text);
        EXPECT_FALSE(form->detect(55, 0));
        EXPECT_EQ(form->progressBar1->value(), 37);
    }
    EXPECT_EQ(platform.texts(),
              (std::vector<QString>{"Please enter the gene sequence in FASTA format",
                                    "no much than 5 samples"}));
    // The count of the refused second text is still stored in the form.
    EXPECT_EQ(form->len, 6);
}

}  // namespace
}  // namespace tandrel::window
