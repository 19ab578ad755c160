// The window as it starts: controls, texts, geometry, fonts, colours, states, focus order.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "support/window_test_support.hpp"
#include "window/click_label.hpp"
#include "window/exact_text_edit.hpp"

namespace tandrel::window {
namespace {

// Expected both for the window's background and for the three buttons that are coloured to match
// it.
const QColor sky_blue(135, 206, 235);

// The tests look only at a newly built window and start no prediction or file dialog, so unlike
// the action tests they need no working folder. The form is again declared last and destroyed
// first.
class window_layout : public ::testing::Test {
  protected:
    window_layout() {
        testing::test_application();
        form = std::make_unique<MyForm>(platform, testing::scripted_engine(script));
    }
    testing::scripted_platform platform;
    std::shared_ptr<testing::engine_script> script = std::make_shared<testing::engine_script>();
    std::unique_ptr<MyForm> form;
};

struct control_case {
    // The Qt object name, which findChild uses to look the control up.
    const char* field;
    QString text;  // label or button text; empty for the boxes
    // Relative to the window. For labels only the top left corner is compared, since their size
    // follows from the text and font; the other controls must match in size too.
    QRect geometry;
    double points;  // 0: the window's default font
};

// A row here is checked for place, text and font at the start, and its control must also stay put
// when the window is resized. A control added to the window is not covered until it gets a row.
const control_case controls[] = {
    {"label14", "About", {817, 9, 48, 16}, 12},
    {"label1",
     "Welcome to the Tandrel DNA replication origins prediction system",
     {44, 32, 766, 23},
     17.25},
    {"label4", "Please enter the gene sequence in FASTA format:", {83, 74, 527, 21}, 15.75},
    {"label10", "(input example)", {616, 75, 159, 20}, 15},
    {"textBox", "", {48, 116, 780, 139}, 0},
    {"comboBox1", "", {48, 282, 283, 25}, 12.75},
    {"buttonselect", "Load file", {368, 276, 135, 37}, 12},
    {"button1", "Load example", {531, 276, 135, 37}, 12},
    {"button5", "Predict", {693, 276, 135, 37}, 12},
    {"label3", "File name:", {50, 332, 88, 16}, 12},
    {"textBox2", "", {144, 329, 684, 26}, 12},
    {"label6", "Extract results:", {347, 368, 186, 21}, 15.75},
    {"textBox1", "", {48, 403, 780, 175}, 0},
    {"button4", "Export", {694, 589, 135, 37}, 12},
    {"label2", "Calculation status:", {50, 638, 160, 16}, 12},
    {"progressBar1", "", {229, 638, 599, 16}, 0},
    {"label15", "Visit us", {793, 667, 72, 16}, 12},
};

TEST_F(window_layout, window_properties) {
    EXPECT_EQ(form->objectName(), "MyForm");
    EXPECT_EQ(form->windowTitle(), "Gene sequence prediction system");
    EXPECT_EQ(form->size(), QSize(877, 700));
    EXPECT_EQ(form->palette().color(QPalette::Window), sky_blue);
    // Together with the palette colour above, this makes the widget paint its background in that
    // colour.
    EXPECT_TRUE(form->autoFillBackground());
    EXPECT_FALSE(form->windowIcon().pixmap(16, 16).isNull());
    // The default font is the design cell's: Song 9 pt.
    EXPECT_DOUBLE_EQ(form->font().pointSizeF(), 9.0);
}

TEST_F(window_layout, every_control_in_place_with_its_text_and_font) {
    for (const control_case& c : controls) {
        SCOPED_TRACE(c.field);
        auto* w = form->findChild<QWidget*>(c.field);
        ASSERT_NE(w, nullptr);
        // pos() is relative to the parent, so the coordinates in the table hold only for direct
        // children of the form.
        EXPECT_EQ(w->parentWidget(), form.get());
        EXPECT_EQ(w->pos(), c.geometry.topLeft());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), c.text);
            EXPECT_EQ(label->size(), label->sizeHint()) << "labels size to their text";
        } else {
            EXPECT_EQ(w->size(), c.geometry.size());
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(button->text(), c.text);
            // A default or auto-default button can be triggered by Enter in a dialog; both are
            // off, so no button claims that key.
            EXPECT_FALSE(button->isDefault());
            EXPECT_FALSE(button->autoDefault());
        }
        const QFont font = w->font();
        // 0 in the table means the control inherits the window's 9 pt font.
        EXPECT_DOUBLE_EQ(font.pointSizeF(), c.points == 0 ? 9.0 : c.points);
        ASSERT_GE(font.families().size(), 2);
        EXPECT_EQ(font.families()[0], "SimSun");
        EXPECT_EQ(font.families()[1], "AR PL UMing CN");
        // font() gives only what was asked for, while QFontInfo gives the font really in use. This
        // fails on a machine that has neither family, where measured label sizes would differ as
        // well.
        EXPECT_TRUE(QFontInfo(font).family() == "SimSun" ||
                    QFontInfo(font).family() == "AR PL UMing CN")
            << QFontInfo(font).family().toStdString();
    }
}

TEST_F(window_layout, start_up_state) {
    EXPECT_EQ(form->comboBox1->count(), 4);
    // The order matters: the index of the chosen species selects the predictor function, so index
    // 2 leads to p2. Moving an entry would send its sequences to another species' predictor.
    const QStringList species = {"Schizosaccharo myces pombe", "Kluyveromyces lactis",
                                 "Saccharomyces cerevisiae", "Pichia pastoris"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form->comboBox1->itemText(i), species[i]);
    EXPECT_EQ(form->comboBox1->currentIndex(), 0);
    EXPECT_FALSE(form->comboBox1->isEditable());
    EXPECT_EQ(form->comboBox1->lineEdit(), nullptr) << "no typing in the species list";

    EXPECT_TRUE(form->textBox->text().isEmpty());
    EXPECT_FALSE(form->textBox->isReadOnly());
    EXPECT_EQ(form->textBox->max_length(), 9999999);
    EXPECT_TRUE(form->textBox2->text().isEmpty());
    EXPECT_TRUE(form->textBox2->isReadOnly());
    EXPECT_TRUE(form->textBox1->text().isEmpty());
    EXPECT_TRUE(form->textBox1->isReadOnly());
    for (exact_text_edit* box : {form->textBox, form->textBox1}) {
        EXPECT_EQ(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        // Otherwise Tab would type a tab character into the editable box and the focus could not
        // leave it by keyboard.
        EXPECT_TRUE(box->tabChangesFocus());
    }
    EXPECT_EQ(form->progressBar1->minimum(), 0);
    EXPECT_EQ(form->progressBar1->maximum(), 100);
    EXPECT_EQ(form->progressBar1->value(), 0);
    // Export has nothing to write until a prediction has filled the table.
    EXPECT_FALSE(form->button4->isEnabled());
    EXPECT_TRUE(form->button5->isEnabled());
    EXPECT_EQ(form->t, form->textBox1);
    EXPECT_EQ(form->p->value(), 0);
    EXPECT_NE(form->ap, nullptr);
    EXPECT_EQ(form->ind, 0);
    EXPECT_TRUE(form->ress.isEmpty());
    EXPECT_TRUE(form->openFileDialog1.filter.isEmpty());
    EXPECT_EQ(form->saveFileDialog1.filter, "Text file(*.csv)|*.csv");
}

TEST_F(window_layout, colours_of_links_and_buttons) {
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (QLabel* link : {static_cast<QLabel*>(form->label14), static_cast<QLabel*>(form->label10),
                         static_cast<QLabel*>(form->label15)}) {
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        EXPECT_FALSE(link->autoFillBackground()) << "the window's colour shows through";
    }
    // An ordinary label must not look like a link.
    EXPECT_NE(form->label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    for (QPushButton* plain : {form->buttonselect, form->button5, form->button4}) {
        EXPECT_EQ(plain->palette().color(QPalette::Button), sky_blue);
    }
    EXPECT_NE(form->button1->palette().color(QPalette::Button), sky_blue) << "themed";
}

TEST_F(window_layout, tab_moves_focus_in_tab_index_order) {
    form->button4->setEnabled(true);  // a disabled button takes no focus
    form->show();
    form->activateWindow();
    // Keyboard focus exists only in the active window, and activation may arrive later from the
    // window system, so the test waits for it before setting focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->textBox->setFocus();
    // Eight controls, with textBox at both ends to show that the order wraps round. Each pass
    // checks the focus first and then presses Tab, so the ninth check comes after eight presses.
    const std::vector<QWidget*> expected = {form->textBox, form->textBox1,     form->button4,
                                            form->button5, form->buttonselect, form->comboBox1,
                                            form->button1, form->textBox2,     form->textBox};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QApplication::focusWidget(), expected[i])
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "none");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // Controls that take no input must not become stops in the Tab order.
    for (QWidget* w :
         std::initializer_list<QWidget*>{form->label1, form->label14, form->progressBar1}) {
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(window_layout, resizing_leaves_every_control_in_place) {
    form->show();
    // Recorded after show(), so changes made while the window is first shown do not count as
    // movement.
    std::vector<QRect> before;
    for (const control_case& c : controls)
        before.push_back(form->findChild<QWidget*>(c.field)->geometry());
    // One size is smaller than the 877 x 700 design and one larger, so neither shrinking nor
    // stretching may move or scale a control.
    for (const QSize size : {QSize(400, 300), QSize(1600, 1200)}) {
        form->resize(size);
        // Resizing may leave layout work in the event queue; it has to run before the geometry is
        // compared.
        QApplication::processEvents();
        for (std::size_t i = 0; i < std::size(controls); ++i) {
            EXPECT_EQ(form->findChild<QWidget*>(controls[i].field)->geometry(), before[i])
                << controls[i].field;
        }
    }
    // Maximizing reaches its size through the window state and not through resize(), so it is
    // checked separately against the same positions.
    form->showMaximized();
    QApplication::processEvents();
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        EXPECT_EQ(form->findChild<QWidget*>(controls[i].field)->geometry(), before[i]);
    }
}

}  // namespace
}  // namespace tandrel::window
