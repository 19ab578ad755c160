/*
 * Paints a small double helix in memory, grey rungs first and the two coloured strands over them,
 * and returns it as a single-size icon.
 */
#include "window/window_icon.hpp"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tandrel::window {

QIcon window_icon() {
    QPixmap image(16, 16);
    // A new pixmap starts with undefined pixels, so it is cleared before painting.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // One and a half turns of the helix from top to bottom.
    const auto strand_x = [](double y, double phase) {
        // x stays within 2.5 to 13.5, and a phase of pi mirrors it about 8: at y = 8 the strands
        // lie at 2.5 and 13.5.
        return 8.0 + 5.5 * std::sin(y / 16.0 * 3.0 * std::numbers::pi + phase);
    };
    painter.setPen(QPen(QColor(150, 150, 150), 1.0));
    for (int y = 2; y < 16; y += 3) {
        painter.drawLine(QPointF(strand_x(y, 0.0), y), QPointF(strand_x(y, std::numbers::pi), y));
    }
    const QColor colours[] = {QColor(0, 70, 200), QColor(200, 40, 40)};
    for (int s = 0; s < 2; ++s) {
        QPainterPath path;
        for (int y = 0; y <= 16; ++y) {
            const QPointF point(strand_x(y, s * std::numbers::pi), y);
            if (y == 0) {
                path.moveTo(point);
            } else {
                path.lineTo(point);
            }
        }
        painter.setPen(QPen(colours[s], 1.6));
        painter.drawPath(path);
    }
    // Painting ends here, before the icon takes the pixmap.
    painter.end();
    QIcon icon;
    icon.addPixmap(image);
    return icon;
}

}  // namespace tandrel::window
