// InitializeComponent: every control of the window with its designer settings. Positions and
// sizes are device-independent pixels for the design font cell of 6 x 12 (the Song font at
// 9 pt, 96 dpi); Qt's high-DPI scaling maps them to the screen.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "base/domain.hpp"
#include "window/click_label.hpp"
#include "window/exact_text_edit.hpp"
#include "window/my_form.hpp"
#include "window/window_icon.hpp"

namespace tandrel::window {

namespace {
QColor sky_blue() {
    return QColor(135, 206, 235);
}
QColor note_brown() {
    return QColor(0x5c, 0x1a, 0x00);
}
QColor link_blue() {
    return QColor(0, 0, 255);
}

// The designer's font is SimSun ("宋体"); Debian ships the Ming/Song face AR PL UMing.
QFont song_font(double points) {
    QFont font;
    font.setFamilies({"SimSun", "AR PL UMing CN"});
    font.setStyleHint(QFont::Serif);
    font.setPointSizeF(points);
    return font;
}

template <class W>
W* make(QWidget* parent, const char* field) {
    auto* w = new W(parent);
    w->setObjectName(field);
    return w;
}

// A label that sizes itself to its text once, like an auto-size label.
void set_label(QLabel* label, const QString& text, int x, int y, double points) {
    label->setText(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(song_font(points));
    label->move(x, y);
    label->adjustSize();
}

void set_link(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, link_blue());
    label->setPalette(palette);
}

void set_button(QPushButton* button, const QString& text, int x, int y, bool themed) {
    button->setText(text);
    button->setFont(song_font(12));
    button->setGeometry(x, y, 135, 37);
    button->setAutoDefault(false);
    if (!themed) {
        // A transparent, unthemed button: the window's colour shows through its face.
        QPalette palette = button->palette();
        palette.setColor(QPalette::Button, sky_blue());
        button->setPalette(palette);
    }
}

void set_text_box(exact_text_edit* box, int x, int y, int width, int height) {
    box->setGeometry(x, y, width, height);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setTabChangesFocus(true);
}
}  // namespace

void MyForm::InitializeComponent() {
    setUpdatesEnabled(false);  // no drawing until every control is in place

    setObjectName("MyForm");
    setWindowTitle("Gene sequence prediction system");
    setWindowIcon(window_icon());
    setFont(song_font(9));  // the window's default font: the design cell of 6 x 12
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, sky_blue());
    setPalette(palette);
    setAutoFillBackground(true);
    resize(877, 700);

    label14 = make<click_label>(this, "label14");
    set_label(label14, "About", 817, 9, 12);
    set_link(label14);
    connect(label14, &click_label::clicked, this, [this] { label14_Click(); });

    label1 = make<QLabel>(this, "label1");
    set_label(label1, "Welcome to the Tandrel DNA replication origins prediction system", 44, 32,
              17.25);

    label4 = make<QLabel>(this, "label4");
    set_label(label4, "Please enter the gene sequence in FASTA format:", 83, 74, 15.75);

    label10 = make<click_label>(this, "label10");
    set_label(label10, "(input example)", 616, 75, 15);
    set_link(label10);
    connect(label10, &click_label::clicked, this, [this] { label10_Click(); });

    textBox = make<exact_text_edit>(this, "textBox");
    set_text_box(textBox, 48, 116, 780, 139);
    textBox->set_max_length(9999999);
    textBox->set_key_press_handler([this](QKeyEvent& e) { return textBox_KeyPress(e); });

    comboBox1 = make<QComboBox>(this, "comboBox1");
    comboBox1->setEditable(false);  // selection only, no typing
    for (const std::string_view species : tandrel::domain::species_list_names) {
        comboBox1->addItem(
            QString::fromUtf8(species.data(), static_cast<qsizetype>(species.size())));
    }
    comboBox1->setFont(song_font(12.75));
    comboBox1->setGeometry(48, 282, 283, 25);

    // Under the species list, hidden unless the chosen species has stand-in models.
    // In the size of the window's other labels, and dark enough on the sky blue to read
    // easily (contrast 7.5 : 1).
    labelNote = make<QLabel>(this, "labelNote");
    labelNote->setTextFormat(Qt::PlainText);
    labelNote->setGeometry(48, 310, 780, 18);
    labelNote->setFont(song_font(12));
    QPalette note_palette = labelNote->palette();
    note_palette.setColor(QPalette::WindowText, note_brown());
    labelNote->setPalette(note_palette);
    labelNote->hide();
    connect(comboBox1, &QComboBox::currentIndexChanged, this,
            [this] { comboBox1_SelectedIndexChanged(); });

    buttonselect = make<QPushButton>(this, "buttonselect");
    set_button(buttonselect, "Load file", 368, 276, false);
    connect(buttonselect, &QPushButton::clicked, this, [this] { buttonselect_Click(); });

    button1 = make<QPushButton>(this, "button1");
    set_button(button1, "Load example", 531, 276, true);
    connect(button1, &QPushButton::clicked, this, [this] { button1_Click(); });

    button5 = make<QPushButton>(this, "button5");
    set_button(button5, "Predict", 693, 276, false);
    connect(button5, &QPushButton::clicked, this, [this] { button5_Click(); });

    label3 = make<QLabel>(this, "label3");
    set_label(label3, "File name:", 50, 332, 12);

    textBox2 = make<QLineEdit>(this, "textBox2");
    textBox2->setReadOnly(true);
    textBox2->setFont(song_font(12));
    textBox2->setGeometry(144, 329, 684, 26);

    label6 = make<QLabel>(this, "label6");
    set_label(label6, "Extract results:", 347, 368, 15.75);

    textBox1 = make<exact_text_edit>(this, "textBox1");
    set_text_box(textBox1, 48, 403, 780, 175);
    textBox1->setReadOnly(true);
    textBox1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    button4 = make<QPushButton>(this, "button4");
    set_button(button4, "Export", 694, 589, false);
    button4->setEnabled(false);
    connect(button4, &QPushButton::clicked, this, [this] { button4_Click(); });

    label2 = make<QLabel>(this, "label2");
    set_label(label2, "Calculation status:", 50, 638, 12);

    progressBar1 = make<QProgressBar>(this, "progressBar1");
    progressBar1->setGeometry(229, 638, 599, 16);
    progressBar1->setRange(0, 100);
    progressBar1->setValue(0);
    progressBar1->setTextVisible(false);

    label15 = make<click_label>(this, "label15");
    set_label(label15, "Visit us", 793, 667, 12);
    set_link(label15);
    connect(label15, &click_label::clicked, this, [this] { label15_Click(); });

    openFileDialog1 = file_dialog{};  // no filter: every file is listed
    saveFileDialog1 = file_dialog{"Text file(*.csv)|*.csv", QString()};

    // Keyboard focus in the order of the tab indices: input box 10, results box 15,
    // "Export" 17, "Predict" 18, "Load file" 40, species list 48, "Load example" 50,
    // file name box 51. Labels and the progress bar take no focus.
    QWidget* const order[] = {textBox,      textBox1,  button4, button5,
                              buttonselect, comboBox1, button1, textBox2};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);

    setUpdatesEnabled(true);
}

}  // namespace tandrel::window
