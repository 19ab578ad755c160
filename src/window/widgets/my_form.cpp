#include "window/my_form.hpp"

#include <QComboBox>

namespace tandrel::window {

MyForm::MyForm(window_platform& platform, const engine_factory& make_engine, QWidget* parent)
    : QWidget(parent), platform_(platform) {
    InitializeComponent();
    t = textBox1;
    p = std::make_unique<progress_bar_indicator>(*progressBar1);
    // Starting the engine starts the interpreter and imports the predictor module; a module
    // that is missing shows only when a prediction ends with "error5".
    ap = make_engine();
    comboBox1->setCurrentIndex(0);
    comboBox1_SelectedIndexChanged();  // the first species may have stand-in models too
}

// The controls go with the window's children; the engine goes with `ap` and leaves the
// interpreter running until the process ends.
MyForm::~MyForm() = default;

}  // namespace tandrel::window
