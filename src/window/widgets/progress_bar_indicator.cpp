#include "window/progress_bar_indicator.hpp"

#include <stdexcept>
#include <string>

#include <QCoreApplication>
#include <QProgressBar>

namespace tandrel::window {

int progress_bar_indicator::value() const {
    return bar_.value();
}

void progress_bar_indicator::set_value(int value) {
    if (value < bar_.minimum() || value > bar_.maximum()) {
        throw std::out_of_range("progress value " + std::to_string(value) + " is out of range");
    }
    bar_.setValue(value);
    // The work runs on the window's thread: let the bar repaint (and the window redraw after
    // being uncovered) without taking any user input meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace tandrel::window
