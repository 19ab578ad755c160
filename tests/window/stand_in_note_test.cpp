// The note below the species list: the engine's warning for the chosen species, one line,
// shown exactly when there is one, in the window's label size and readable on its
// background; in the window it follows the selection.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>
#include <cmath>

#include "support/window_test_support.hpp"
#include "window/stand_in_note.hpp"

namespace tandrel::window {
namespace {

TEST(stand_in_note, IsTheWarningWithoutItsWord) {
    struct note_case {
        std::string warning;
        QString note;
    };
    const note_case cases[] = {
        {"", ""},
        {"warning: the Pichia pastoris model was trained on S. cerevisiae and is not validated "
         "on this species",
         "The Pichia pastoris model was trained on S. cerevisiae and is not validated on this "
         "species"},
        {"not validated here", "Not validated here"},
        {"warning:", ""},
        // A module's text cannot break the line or carry control characters into the label.
        {"warning: two\nlines\x1b[1m", "Two lines\\x1b[1m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.warning);
        EXPECT_EQ(stand_in_note(c.warning), c.note);
    }
}

// WCAG's relative luminance and contrast ratio of two colours.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

TEST(stand_in_note, TheWindowsNoteFollowsTheSelectionAndIsReadable) {
    testing::test_application();
    testing::scripted_platform platform;
    auto script = std::make_shared<testing::engine_script>();
    // The shipped module's warning for K. lactis, and a longer one that does not fit.
    const std::string shipped =
        "warning: the Kluyveromyces lactis model was trained on S. cerevisiae and is not "
        "validated on this species";
    const std::string longer =
        "warning: the Pichia pastoris model was trained on S. "
        "cerevisiae alone and is not validated on this species at all";
    script->warnings = {{1, shipped}, {3, longer}};
    MyForm form(platform, testing::scripted_engine(script));
    EXPECT_TRUE(form.labelNote->isHidden());
    form.comboBox1->setCurrentIndex(1);
    EXPECT_FALSE(form.labelNote->isHidden());
    EXPECT_EQ(form.labelNote->text(), stand_in_note(shipped));
    form.comboBox1->setCurrentIndex(2);
    EXPECT_TRUE(form.labelNote->isHidden());
    form.comboBox1->setCurrentIndex(3);
    EXPECT_FALSE(form.labelNote->isHidden());
    EXPECT_TRUE(form.labelNote->text().endsWith(QChar(0x2026)))
        << form.labelNote->text().toStdString();
    EXPECT_EQ(form.labelNote->toolTip(), stand_in_note(longer));  // whole on hovering

    // The size of the labels beside it ("File name:"), the text inside the label, and
    // contrast for normal text (WCAG AA, 4.5 : 1) on the window's background.
    EXPECT_DOUBLE_EQ(form.labelNote->font().pointSizeF(), form.label3->font().pointSizeF());
    const QFontMetrics metrics(form.labelNote->font());
    for (const int species : {1, 3}) {
        form.comboBox1->setCurrentIndex(species);
        EXPECT_LE(metrics.horizontalAdvance(form.labelNote->text()), form.labelNote->width());
    }
    EXPECT_LE(metrics.height(), form.labelNote->height());
    EXPECT_GE(contrast(form.labelNote->palette().color(QPalette::WindowText),
                       form.palette().color(QPalette::Window)),
              4.5);
}

}  // namespace
}  // namespace tandrel::window
