// The note beside the species list: shown exactly for species whose model file says it was
// not validated on them, naming the species that trained it; in the window it follows the
// selection.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "support/window_test_support.hpp"
#include "window/stand_in_note.hpp"

namespace tandrel::window {
namespace {

void write(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

class stand_in_note_files : public ::testing::Test {
  protected:
    stand_in_note_files() {
        QDir(dir.path()).mkpath("package/models");
        models = dir.path() + "/package/models/";
        write(models + "s_pombe.json", R"({"validated": true, "provenance": {}})");
        write(
            models + "k_lactis.json",
            R"({"validated": false, "provenance": {"trained_on_species": "Saccharomyces cerevisiae"}})");
        write(models + "s_cerevisiae.json", "{\"validated\": tru");  // broken
        write(models + "p_pastoris.json", R"({"validated": false})");
    }
    QTemporaryDir dir;
    QString models;
};

TEST_F(stand_in_note_files, NotesOnlyStandIns) {
    const QString pkg = dir.path() + "/package";
    EXPECT_EQ(stand_in_note(pkg, 0), "");
    EXPECT_EQ(stand_in_note(pkg, 1),
              "Answered by the Saccharomyces cerevisiae models: not validated for this species");
    EXPECT_EQ(stand_in_note(pkg, 2), "");  // unreadable: the prediction will say so
    EXPECT_EQ(stand_in_note(pkg, 3), "Not validated for this species");
    EXPECT_EQ(stand_in_note(pkg, 4), "");
    EXPECT_EQ(stand_in_note(dir.path() + "/missing", 1), "");
}

TEST_F(stand_in_note_files, TheWindowsNoteFollowsTheSelection) {
    testing::test_application();
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));  // the window reads ./package
    {
        testing::scripted_platform platform;
        auto script = std::make_shared<testing::engine_script>();
        MyForm form(platform, testing::scripted_engine(script));
        EXPECT_TRUE(form.labelNote->isHidden());
        form.comboBox1->setCurrentIndex(1);
        EXPECT_FALSE(form.labelNote->isHidden());
        EXPECT_TRUE(form.labelNote->text().contains("Saccharomyces cerevisiae"));
        form.comboBox1->setCurrentIndex(2);
        EXPECT_TRUE(form.labelNote->isHidden());
    }
    QDir::setCurrent(previous);
}

}  // namespace
}  // namespace tandrel::window
