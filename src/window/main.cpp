// tandrel-gui: the window. Qt draws the controls in the desktop's style (themed drawing) and
// scales the layout for the screen's DPI.
#include <cstdio>
#include <exception>

#include <QApplication>

#include "window/desktop_platform.hpp"
#include "window/my_form.hpp"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    tandrel::window::desktop_platform platform;
    try {
        tandrel::window::MyForm form(platform, tandrel::window::make_api_engine);
        form.show();
        app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tandrel-gui: cannot start: %s\n", e.what());
        return 1;
    }
    return 0;
}
