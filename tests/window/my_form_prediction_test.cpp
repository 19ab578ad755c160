// "Predict" with the real engine and a small predictor module: the built-in example end to
// end, a feature file that cannot be written, and a predictor that fails. The interpreter
// starts once per process, so every test here shares one window, made in a folder whose
// package/pelvex.py is the test module; each test then works in a folder of its own.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "features/example_text.hpp"
#include "features/feature_table.hpp"
#include "features/feature_vector.hpp"
#include "support/window_test_support.hpp"
#include "window/exact_text_edit.hpp"

namespace tandrel::window {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// Refuses a feature file that is not complete (551 lines, each ending in CR LF), logs the
// call and answers -1 (an origin) for res0.csv and 0 for the others. "p3" always fails.
const char* const test_module = R"(def _call(function, name):
    with open(name, "rb") as f:
        lines = f.read().split(b"\r\n")
    if len(lines) != 552 or lines[-1] != b"" or lines[0] != b",0":
        raise ValueError("incomplete feature file " + name)
    with open("calls.log", "a") as log:
        log.write("%s %s\n" % (function, name))
    return -1 if name == "res0.csv" else 0

def p0(name): return _call("p0", name)
def p1(name): return _call("p1", name)
def p2(name): return _call("p2", name)
def p3(name): raise RuntimeError("this predictor always fails")
)";

struct shared_window {
    testing::scoped_work_dir home;  // holds bin/package/ while the engine imports the module
    testing::scripted_platform platform;
    std::unique_ptr<MyForm> form;

    shared_window() {
        testing::test_application();
        // The window's package is the one beside its program; one in the working folder is
        // never imported.
        fs::create_directories("bin/package");
        write_bytes("bin/package/pelvex.py", test_module);
        fs::create_directory("package");
        write_bytes("package/pelvex.py", "raise RuntimeError('the working folder was imported')\n");
        const fs::path program_folder = home.path() / "bin";
        form = std::make_unique<MyForm>(
            platform, [program_folder] { return make_api_engine_for(program_folder); });
        platform.bar = form->progressBar1;
    }
};

class real_engine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { shared = new shared_window; }
    static void TearDownTestSuite() {
        delete shared;  // the interpreter stays up until the process ends
        shared = nullptr;
    }
    void SetUp() override {
        work = std::make_unique<testing::scoped_work_dir>();
        shared->platform.messages.clear();
        form().progressBar1->setValue(0);
    }
    void TearDown() override { work.reset(); }

    MyForm& form() { return *shared->form; }
    std::vector<QString> texts() { return shared->platform.texts(); }
    void predict_example(int species) {
        form().comboBox1->setCurrentIndex(species);
        QTest::mouseClick(form().button1, Qt::LeftButton);
        QTest::mouseClick(form().button5, Qt::LeftButton);
    }
    static std::string example_table() {
        std::vector<std::string> names;
        std::vector<std::vector<double>> vectors;
        for (int i = 0; i < example_record_count; ++i) {
            names.emplace_back(example_records()[i].name);
            vectors.push_back(feature_vector(example_records()[i].sequence));
        }
        return feature_table(names, vectors, "\n");
    }

    static shared_window* shared;
    std::unique_ptr<testing::scoped_work_dir> work;
};

shared_window* real_engine::shared = nullptr;

TEST_F(real_engine, example_end_to_end) {
    testing::progress_spy spy(*form().progressBar1);
    predict_example(2);

    const QString result = "The result is:\nSC_1,P\nSC_2,N\n";
    EXPECT_EQ(texts(), std::vector<QString>{result});
    EXPECT_EQ(shared->platform.messages.at(0).progress, 100);
    EXPECT_EQ(spy.values, (std::vector<int>{10, 20, 30, 40, 50, 70, 90, 100, 0}));
    EXPECT_EQ(form().ress, result);
    EXPECT_EQ(read_bytes("calls.log"), "p2 res0.csv\np2 res1.csv\n");

    const std::string table = example_table();
    EXPECT_EQ(form().textBox1->text().toStdString(), table);
    EXPECT_EQ(read_bytes("Auto_save_extract0.csv"), table);
    EXPECT_EQ(read_bytes("Auto_save_predict0.csv"), result.toStdString());
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(fs::exists("res" + std::to_string(i) + ".csv"));
    EXPECT_TRUE(form().button4->isEnabled());
    EXPECT_EQ(form().ind, 0);
}

TEST_F(real_engine, unwritable_feature_file_gives_error) {
    form().comboBox1->setCurrentIndex(2);
    form().textBox->set_text(">only\n" + QString::fromStdString(testing::dna(100)));
    QTest::mouseClick(form().button5, Qt::LeftButton);
    ASSERT_EQ(texts().size(), 1u);
    const QString table = form().textBox1->text();
    ASSERT_TRUE(table.startsWith(",only,\n"));

    fs::create_directory("res1.csv");  // the second feature file cannot be written
    predict_example(2);
    ASSERT_EQ(texts().size(), 2u);
    EXPECT_EQ(texts()[1], "error");
    EXPECT_EQ(form().progressBar1->value(), 0);
    EXPECT_EQ(form().textBox1->text(), table) << "the previous table stays";
    EXPECT_FALSE(fs::exists("Auto_save_extract1.csv"));
    EXPECT_EQ(read_bytes("calls.log"), "p2 res0.csv\n") << "nothing classified after the error";
}

TEST_F(real_engine, failing_predictor_gives_error5) {
    form().ress = "The result is:\nearlier,N\n";
    testing::progress_spy spy(*form().progressBar1);
    predict_example(3);
    EXPECT_EQ(texts(), std::vector<QString>{"error5"});
    EXPECT_EQ(spy.values, (std::vector<int>{10, 20, 30, 40, 50}));
    EXPECT_EQ(form().textBox1->text().toStdString(), example_table());
    EXPECT_TRUE(fs::exists("Auto_save_extract0.csv"));
    EXPECT_FALSE(fs::exists("Auto_save_predict0.csv"));
    EXPECT_TRUE(fs::exists("res0.csv") && fs::exists("res1.csv")) << "kept after a failure";
    EXPECT_TRUE(form().ress.isEmpty()) << "earlier verdicts do not describe the new table";
}

}  // namespace
}  // namespace tandrel::window
