// With no predictor package, neither beside the program nor installed with it, the window
// still starts (saying where it looked), and "Predict" shows the feature table and then
// ends with "error5". A process of its own: the interpreter starts
// once per process.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "support/window_test_support.hpp"
#include "window/exact_text_edit.hpp"

namespace tandrel::window {
namespace {

namespace fs = std::filesystem;

TEST(no_predictor_module, predict_ends_with_error5) {
    testing::test_application();
    testing::scoped_work_dir dir;  // no package/ here, nor installed beside bin/
    testing::scripted_platform platform;
    const fs::path program_folder = dir.path() / "bin";
    ::testing::internal::CaptureStderr();
    MyForm form(platform, [&] { return make_api_engine_for(program_folder); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "tandrel-gui: no predictor package: looked in " +
                        (program_folder / "package").string() + " and " +
                        (dir.path() / "share/tandrel/package").string() + "\n");
    platform.bar = form.progressBar1;
    QTest::mouseClick(form.button1, Qt::LeftButton);
    QTest::mouseClick(form.button5, Qt::LeftButton);

    EXPECT_EQ(platform.texts(), std::vector<QString>{"error5"});
    EXPECT_EQ(form.progressBar1->value(), 50);
    EXPECT_TRUE(form.textBox1->text().startsWith(",SC_1,SC_2,\nf1,"));
    EXPECT_TRUE(form.button4->isEnabled());
    EXPECT_TRUE(fs::exists("Auto_save_extract0.csv"));
    EXPECT_FALSE(fs::exists("Auto_save_predict0.csv"));
    EXPECT_TRUE(fs::exists("res0.csv") && fs::exists("res1.csv"));
    EXPECT_TRUE(form.ress.isEmpty());
}

}  // namespace
}  // namespace tandrel::window
