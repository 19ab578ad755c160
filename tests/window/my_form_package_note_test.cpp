// Started from a folder without package/, the window's engine finds the package the program
// was built or installed with, and the species note comes from that package's module: shown
// for the two species answered by S. cerevisiae models, hidden for the two validated ones.
// A process of its own: the interpreter starts once per process.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>

#include <filesystem>

#include "support/window_test_support.hpp"

namespace tandrel::window {
namespace {

namespace fs = std::filesystem;

TEST(package_note, shows_for_the_stand_in_species_wherever_the_package_is) {
    testing::test_application();
    testing::scoped_work_dir dir;  // the working folder has no package/
    ASSERT_FALSE(fs::exists("package"));
    testing::scripted_platform platform;
    // The build tree has the layout of an installed one: bin/ beside share/tandrel/package.
    MyForm form(platform, [] { return make_api_engine_for(TANDREL_GUI_FOLDER); });
    const struct {
        int species;
        const char* named;  ///< in the note; nullptr: no note
    } cases[] = {{0, nullptr}, {1, "Kluyveromyces lactis"}, {2, nullptr}, {3, "Pichia pastoris"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.species);
        form.comboBox1->setCurrentIndex(c.species);
        if (c.named == nullptr) {
            EXPECT_TRUE(form.labelNote->isHidden()) << form.labelNote->text().toStdString();
            continue;
        }
        EXPECT_FALSE(form.labelNote->isHidden());
        EXPECT_TRUE(form.labelNote->text().contains(c.named))
            << form.labelNote->text().toStdString();
        EXPECT_TRUE(form.labelNote->text().contains("not validated"))
            << form.labelNote->text().toStdString();
    }
}

}  // namespace
}  // namespace tandrel::window
