/*
 * Lets QLabel handle the release first, then emits the signal for a left-button release inside the
 * label.
 */
#include "window/click_label.hpp"

#include <QMouseEvent>

namespace tandrel::window {

void click_label::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

}  // namespace tandrel::window
