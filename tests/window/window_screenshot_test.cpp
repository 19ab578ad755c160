// The real program under an X server (Xvfb, through xvfb-run): its window is found on a
// screenshot of the whole screen by its sky-blue client area, whose size and the edges of
// its controls are compared with the layout. The screenshot is kept in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>

#include "support/window_test_support.hpp"

namespace {

const QRgb sky_blue = qRgb(135, 206, 235);

struct screen_image {
    QImage image;
    QPoint origin;  // the client area's top-left corner on the screen

    bool sky(int x, int y) const { return image.pixel(origin.x() + x, origin.y() + y) == sky_blue; }
    // First client x in [from, to) (either direction) whose pixel on row y is not sky blue.
    std::optional<int> first_edge_x(int y, int from, int to) const {
        const int step = from < to ? 1 : -1;
        for (int x = from; x != to; x += step) {
            if (!sky(x, y)) return x;
        }
        return std::nullopt;
    }
    std::optional<int> first_edge_y(int x, int from, int to) const {
        const int step = from < to ? 1 : -1;
        for (int y = from; y != to; y += step) {
            if (!sky(x, y)) return y;
        }
        return std::nullopt;
    }
};

// The bounding box of the sky-blue pixels on the screen.
QRect sky_box(const QImage& image) {
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] | 0xFF000000u) != sky_blue) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

TEST(window_under_xvfb, screenshot_matches_the_layout) {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    tandrel::window::testing::use_private_runtime_dir();  // for this process and the window
    static int argc = 1;
    static char name[] = "window_screenshot_test";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    tandrel::window::testing::scoped_work_dir dir;  // auto-saves would land here

    QProcess gui;
    gui.setProgram(TANDREL_GUI);
    gui.setWorkingDirectory(tandrel::window::testing::q(dir.path()));
    gui.setProcessChannelMode(QProcess::ForwardedChannels);
    gui.start();
    ASSERT_TRUE(gui.waitForStarted()) << TANDREL_GUI;

    // Wait until the window is mapped and drawn: a sky-blue area of the client size.
    QImage shot;
    QRect box;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && gui.state() == QProcess::Running) {
        shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
            QImage::Format_RGB32);
        box = sky_box(shot);
        if (box.size() == QSize(877, 700)) break;
        QThread::msleep(200);
    }
    shot.save(WINDOW_SCREENSHOT);
    gui.kill();
    gui.waitForFinished();
    ASSERT_EQ(box.size(), QSize(877, 700))
        << "sky-blue client area; screenshot in " << WINDOW_SCREENSHOT;

    const screen_image s{shot, box.topLeft()};
    // Boxes, lists, buttons and the progress bar: their frames start and end where the
    // layout puts them (one pixel of slack for the style's frame).
    struct frame_case {
        const char* field;
        QRect rect;
    };
    const frame_case frames[] = {
        {"textBox", {48, 116, 780, 139}},      {"comboBox1", {48, 282, 283, 25}},
        {"buttonselect", {368, 276, 135, 37}}, {"button1", {531, 276, 135, 37}},
        {"button5", {693, 276, 135, 37}},      {"textBox2", {144, 329, 684, 26}},
        {"textBox1", {48, 403, 780, 175}},     {"button4", {694, 589, 135, 37}},
        {"progressBar1", {229, 638, 599, 16}},
    };
    for (const frame_case& f : frames) {
        SCOPED_TRACE(f.field);
        const QRect r = f.rect;
        const int mid_y = r.top() + r.height() / 2, mid_x = r.left() + 4;
        const auto left = s.first_edge_x(mid_y, r.left() - 6, r.right());
        const auto right = s.first_edge_x(mid_y, r.right() + 6, r.left());
        const auto top = s.first_edge_y(mid_x, r.top() - 6, r.bottom());
        const auto bottom = s.first_edge_y(mid_x, r.bottom() + 6, r.top());
        ASSERT_TRUE(left && right && top && bottom);
        EXPECT_NEAR(*left, r.left(), 1);
        EXPECT_NEAR(*right, r.right(), 1);
        EXPECT_NEAR(*top, r.top(), 1);
        EXPECT_NEAR(*bottom, r.bottom(), 1);
    }
    // Labels: their text starts just right of and below their position, never before it.
    struct label_case {
        const char* field;
        QPoint at;
        int height;
        bool link;
    };
    const label_case labels[] = {
        {"label14", {817, 9}, 16, true},  {"label1", {44, 32}, 23, false},
        {"label4", {83, 74}, 21, false},  {"label10", {616, 75}, 20, true},
        {"label3", {50, 332}, 16, false}, {"label6", {347, 368}, 21, false},
        {"label2", {50, 638}, 16, false}, {"label15", {793, 667}, 16, true},
    };
    for (const label_case& l : labels) {
        SCOPED_TRACE(l.field);
        std::optional<int> first;
        bool blue = false;
        for (int y = l.at.y(); y < l.at.y() + l.height; ++y) {
            for (int x = l.at.x() - 6; x < l.at.x() + 12; ++x) {
                if (s.sky(x, y)) continue;
                if (!first || x < *first) first = x;
                const QColor c = QColor(s.image.pixel(s.origin.x() + x, s.origin.y() + y));
                blue = blue || (c.blue() > 200 && c.red() < 100 && c.green() < 150);
            }
        }
        ASSERT_TRUE(first) << "no text at the label's position";
        EXPECT_GE(*first, l.at.x());
        EXPECT_LE(*first, l.at.x() + 4);
        EXPECT_EQ(blue, l.link) << "links, and only links, are blue";
    }
}

}  // namespace
