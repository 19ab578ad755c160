// "Predict" with a scripted engine: progress, result text, auto-saves, deletions and every
// failure row with the state it leaves.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "features/feature_table.hpp"
#include "features/feature_vector.hpp"
#include "support/window_test_support.hpp"
#include "window/exact_text_edit.hpp"

namespace tandrel::window {
namespace {

namespace fs = std::filesystem;
using outcome = testing::engine_script::outcome;
using testing::read_bytes;
using testing::write_bytes;

// The fixture gives each test a fresh form, platform and engine script. Members are built top down
// and destroyed bottom up: `dir` comes first so that relative names such as
// `Auto_save_extract0.csv` land in the temporary folder, and `form` last so that it goes before
// the platform it calls.
class prediction_workflow : public ::testing::Test {
  protected:
    // A QApplication has to exist before any widget is built, so it is requested ahead of the
    // form.
    prediction_workflow() {
        testing::test_application();
        form = std::make_unique<MyForm>(platform, testing::scripted_engine(script));
        // The bar belongs to the form, so it can only be linked now; without it every recorded
        // message would carry progress -1.
        platform.bar = form->progressBar1;
    }

    // Puts `n` records r0, r1, ... into the input box; returns their sequences.
    std::vector<std::string> enter(int n, unsigned seed = 1) {
        std::vector<std::string> seqs;
        QString text;
        for (int i = 0; i < n; ++i) {
            // Record i gets 60 + 7 * i letters (60, 67, 74, ...) and its own seed, so the records
            // differ in length and content and all pass the minimum of 55 that validation reports.
            seqs.push_back(testing::dna(60 + 7 * static_cast<std::size_t>(i), seed + i));
            text += ">r" + QString::number(i) + "\n" + QString::fromStdString(seqs.back()) + "\n";
        }
        form->textBox->set_text(text);
        return seqs;
    }
    // The click is handled synchronously and the scripted platform answers message boxes at once,
    // so the whole prediction is over when this returns.
    void predict() { QTest::mouseClick(form->button5, Qt::LeftButton); }
    std::vector<QString> texts() const { return platform.texts(); }

    testing::scoped_work_dir dir;
    testing::scripted_platform platform;
    std::shared_ptr<testing::engine_script> script = std::make_shared<testing::engine_script>();
    std::unique_ptr<MyForm> form;
};

TEST_F(prediction_workflow, progress_runs_through_its_values_for_1_3_and_5_sequences) {
    // Classification starts at 50 and adds 40 / n in integer division per sequence: 40 for one
    // (90), 13 for three (63, 76, 89), 8 for five (58 up to 90).
    const std::pair<int, std::vector<int>> cases[] = {
        {1, {10, 20, 30, 40, 50, 90, 100, 0}},
        {3, {10, 20, 30, 40, 50, 63, 76, 89, 100, 0}},
        {5, {10, 20, 30, 40, 50, 58, 66, 74, 82, 90, 100, 0}},
    };
    for (const auto& [n, values] : cases) {
        SCOPED_TRACE(n);
        enter(n);
        // valueChanged fires only on a change. A completed run leaves the bar at 0, so every round
        // records 10 first, and a new spy per round keeps the lists apart.
        testing::progress_spy spy(*form->progressBar1);
        predict();
        EXPECT_EQ(spy.values, values);
        ASSERT_FALSE(platform.messages.empty());
        EXPECT_EQ(platform.messages.back().progress, 100) << "100 while the result is shown";
    }
}

TEST_F(prediction_workflow, complete_prediction_shows_saves_and_keeps_the_result) {
    const std::vector<std::string> seqs = enter(4);
    form->comboBox1->setCurrentIndex(2);
    // Only label 0 reads as N; 1, 2 and even -1 all read as P.
    script->labels = {1, 0, 2, -1};
    // Extract files 0 and 1 occupy their indices, so the run takes 2. The predict file with index
    // 2 does not block that index and is overwritten.
    write_bytes("Auto_save_extract0.csv", "x");
    write_bytes("Auto_save_extract1.csv", "x");
    write_bytes("Auto_save_predict2.csv", "an old result, replaced");
    predict();

    const QString result = "The result is:\nr0,P\nr1,N\nr2,P\nr3,P\n";
    EXPECT_EQ(texts(), std::vector<QString>{result});
    EXPECT_EQ(form->ress, result);
    EXPECT_EQ(script->types, std::vector<int>{2});
    EXPECT_EQ(form->ind, 2);
    std::vector<std::string> names = {"r0", "r1", "r2", "r3"};
    std::vector<std::vector<double>> vectors;
    // The expected table is computed from the same sequences, so the text box and the saved file
    // are both compared with it byte for byte.
    for (const std::string& s : seqs) vectors.push_back(feature_vector(s));
    const std::string table = feature_table(names, vectors, "\n");
    EXPECT_EQ(form->textBox1->text().toStdString(), table);
    EXPECT_EQ(read_bytes("Auto_save_extract2.csv"), table);
    EXPECT_EQ(read_bytes("Auto_save_predict2.csv"), result.toStdString());
    EXPECT_EQ(read_bytes("Auto_save_extract0.csv"), "x");
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists("res" + std::to_string(i) + ".csv"));
    EXPECT_TRUE(form->button4->isEnabled());
    EXPECT_EQ(form->progressBar1->value(), 0);

    // Indices 1 and 2 are still taken while 0 is free again, so the lowest free index is chosen
    // rather than the next higher one.
    fs::remove("Auto_save_extract0.csv");  // a freed index is used again
    predict();
    EXPECT_EQ(form->ind, 0);
    EXPECT_EQ(read_bytes("Auto_save_predict0.csv"), result.toStdString());
}

TEST_F(prediction_workflow, same_names_and_leftover_feature_files) {
    form->textBox->set_text(">x\n" + QString::fromStdString(testing::dna(60)) + "\n>x\n" +
                            QString::fromStdString(testing::dna(70, 2)));
    // Two sequences write only res0.csv and res1.csv. The three planted files must go as well,
    // which shows that the cleanup does not stop at the number of sequences.
    for (int i = 2; i < 5; ++i) write_bytes("res" + std::to_string(i) + ".csv", "left behind");
    script->labels = {0, 5};
    predict();
    EXPECT_EQ(form->ress, "The result is:\nx,N\nx,P\n");
    EXPECT_TRUE(form->textBox1->text().startsWith(",x,x,\nf1,"));
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists("res" + std::to_string(i) + ".csv"));
}

TEST_F(prediction_workflow, failed_validation_keeps_the_last_prediction) {
    enter(1);
    predict();
    const QString table = form->textBox1->text(), result = form->ress;
    // Four letters fall below the minimum of 55, so the run ends before it touches the table, the
    // result or the saves.
    form->textBox->set_text(">bad\nACGT");
    predict();
    EXPECT_EQ(texts().back(), "Input error, the number of sequences is less than 55");
    EXPECT_EQ(form->textBox1->text(), table);
    EXPECT_EQ(form->ress, result);
    EXPECT_TRUE(form->button4->isEnabled());
    EXPECT_FALSE(fs::exists("Auto_save_extract1.csv"));

    // Export derives two names from the confirmed one: out.csv becomes out_extract.csv and
    // out_predict.csv. Both must still hold the first prediction.
    platform.save_answer = testing::q(dir.path() / "out.csv");
    QTest::mouseClick(form->button4, Qt::LeftButton);
    EXPECT_EQ(read_bytes("out_extract.csv"), table.toStdString());
    EXPECT_EQ(read_bytes("out_predict.csv"), result.toStdString());
}

TEST_F(prediction_workflow, error_when_start_throws) {
    enter(1);
    predict();
    const QString table = form->textBox1->text();
    // Other sequences and another count make the new table differ from the old one, so the
    // comparison below would notice a replacement.
    enter(2, 7);
    script->start_throws = true;
    predict();
    // The first message is the result of the successful run, the second the failure. Its recorded
    // progress of 20 shows how far the bar was when the engine threw, before the reset to 0.
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[1], "error");
    EXPECT_EQ(platform.messages[1].progress, 20);
    EXPECT_EQ(form->progressBar1->value(), 0);
    EXPECT_EQ(form->textBox1->text(), table) << "the previous table stays";
    EXPECT_EQ(form->ress, "The result is:\nr0,P\n") << "and so do its verdicts";
    EXPECT_FALSE(fs::exists("Auto_save_extract1.csv"));
    EXPECT_TRUE(script->types.size() == 1u) << "no classification after the error";
}

TEST_F(prediction_workflow, error_when_the_table_cannot_be_saved) {
    enter(1);
    predict();
    ASSERT_FALSE(form->ress.isEmpty());
    enter(2, 5);
    // The working folder disappears once the feature files are written: nothing can be
    // created in it any more, whoever runs the test.
    script->after_start = [this] { fs::remove_all(dir.path()); };
    predict();
    EXPECT_EQ(texts().back(), "error");
    EXPECT_EQ(form->progressBar1->value(), 0);
    EXPECT_TRUE(form->textBox1->text().startsWith(",r0,r1,\nf1,")) << "the new table is shown";
    EXPECT_TRUE(form->button4->isEnabled());
    EXPECT_EQ(script->types.size(), 1u) << "no classification after the error";
    // Here the table has already been replaced, unlike after a throw in start, so keeping the old
    // verdicts would pair them with the wrong sequences.
    EXPECT_TRUE(form->ress.isEmpty()) << "no verdicts for the new table";
}

// A failed classification leaves the new table without verdicts: Export then writes the
// table with an empty result, never the verdicts of the sequences before; the next complete
// prediction brings verdicts back.
TEST_F(prediction_workflow, error4_and_error5_keep_the_table_and_drop_the_old_result) {
    enter(1);
    predict();
    ASSERT_FALSE(form->ress.isEmpty());
    for (const auto& [how, message] :
         {std::pair{outcome::exception, "error4"}, std::pair{outcome::nothing, "error5"}}) {
        SCOPED_TRACE(message);
        // Index 0 stays taken by the first prediction, and removing these files frees index 1 for
        // this round. In the first round they do not exist, which fs::remove accepts.
        for (const char* f : {"Auto_save_extract1.csv", "Auto_save_predict1.csv"}) fs::remove(f);
        enter(2, 11);
        script->classify = how;
        testing::progress_spy spy(*form->progressBar1);
        predict();
        EXPECT_EQ(texts().back(), message);
        EXPECT_EQ(platform.messages.back().progress, 50);
        EXPECT_EQ(spy.values, (std::vector<int>{10, 20, 30, 40, 50})) << "stays at 50";
        EXPECT_TRUE(form->textBox1->text().startsWith(",r0,r1,\nf1,"));
        EXPECT_EQ(read_bytes("Auto_save_extract1.csv"), form->textBox1->text().toStdString());
        EXPECT_FALSE(fs::exists("Auto_save_predict1.csv"));
        // The feature files are cleaned up only after a successful classification; the restoring
        // prediction below removes them.
        EXPECT_TRUE(fs::exists("res0.csv") && fs::exists("res1.csv")) << "not deleted";
        EXPECT_TRUE(form->ress.isEmpty());
        EXPECT_TRUE(form->button4->isEnabled());

        platform.save_answer = testing::q(dir.path() / "failed.csv");
        QTest::mouseClick(form->button4, Qt::LeftButton);
        EXPECT_EQ(read_bytes("failed_extract.csv"), form->textBox1->text().toStdString());
        // read_bytes throws for a missing file, so this also proves that an empty result file was
        // written.
        EXPECT_EQ(read_bytes("failed_predict.csv"), "");

        // Put the first prediction back for the next round.
        for (const char* f : {"Auto_save_extract1.csv", "Auto_save_predict1.csv"}) fs::remove(f);
        script->classify = outcome::labels;
        enter(1);
        predict();
        ASSERT_EQ(form->ress, "The result is:\nr0,P\n");
        // The next round's spy expects 10 to 50 exactly, which holds only when the bar starts from
        // 0.
        form->progressBar1->setValue(0);
    }

    script->labels = {0, 1};
    enter(2, 11);
    predict();
    platform.save_answer = testing::q(dir.path() / "done.csv");
    QTest::mouseClick(form->button4, Qt::LeftButton);
    EXPECT_EQ(read_bytes("done_extract.csv"), form->textBox1->text().toStdString());
    EXPECT_EQ(read_bytes("done_predict.csv"), "The result is:\nr0,N\nr1,P\n");
}

TEST_F(prediction_workflow, undeletable_feature_file_is_reported_and_the_result_kept) {
    enter(3);
    // The refusal concerns the middle file, so the checks below can tell whether deletion goes on
    // after a failure.
    platform.undeletable = {"res1.csv"};
    predict();
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_TRUE(texts()[0].contains("res1.csv")) << texts()[0].toStdString();
    EXPECT_EQ(texts()[1], "The result is:\nr0,P\nr1,P\nr2,P\n");
    EXPECT_EQ(form->ress, texts()[1]);
    EXPECT_FALSE(fs::exists("res0.csv"));
    EXPECT_FALSE(fs::exists("res2.csv"));
    EXPECT_EQ(read_bytes("Auto_save_predict0.csv"), form->ress.toStdString());
    // All five names are requested in order although only three files were written; a name without
    // a file counts as success.
    EXPECT_EQ(platform.removed,
              (std::vector<QString>{"res0.csv", "res1.csv", "res2.csv", "res3.csv", "res4.csv"}));
}

TEST_F(prediction_workflow, unsavable_result_is_reported_and_the_result_kept) {
    enter(1);
    // A directory under that name makes opening it as a file fail, whatever rights the user has.
    // Index 0 is still chosen, because only the extract file decides that.
    fs::create_directory("Auto_save_predict0.csv");
    predict();
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_TRUE(texts()[0].contains("Auto_save_predict0.csv")) << texts()[0].toStdString();
    EXPECT_EQ(texts()[1], "The result is:\nr0,P\n");
    EXPECT_EQ(form->ress, texts()[1]);
    EXPECT_EQ(form->progressBar1->value(), 0);
    EXPECT_TRUE(fs::is_directory("Auto_save_predict0.csv"));
    EXPECT_TRUE(fs::exists("Auto_save_extract0.csv"));
}

}  // namespace
}  // namespace tandrel::window
