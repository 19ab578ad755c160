// tandrel-gui: the window. Qt draws the controls in the desktop's style (themed drawing) and
// scales the layout for the screen's DPI.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include <QApplication>

#include "base/install_paths.hpp"
#include "window/desktop_platform.hpp"
#include "window/my_form.hpp"

namespace {

std::string found_or_places(const tandrel::found_path& found) {
    return found ? found.path.string() : "none found (looked in " + found.places() + ")";
}

// The window has no settings; --help says what it is and where it finds what it needs,
// which is what a user who installed it wants to check from a terminal.
void print_help() {
    const auto folder = tandrel::program_folder();
    std::printf(
        "Usage: tandrel-gui\n"
        "The Tandrel window: checks up to five FASTA sequences (typed, pasted or loaded) and\n"
        "predicts whether each holds a replication origin, for one of four yeasts.\n"
        "No options besides --help and --version (Qt's own, such as -platform, are accepted).\n"
        "Feature files res<i>.csv, auto-saves and exports go to the working folder.\n"
        "\n"
        "Predictor package: the folder \"package\" beside the program, else the one installed\n"
        "with it (never one in the working folder); now: %s\n"
        "Guide (About, Visit us): %s\n",
        found_or_places(tandrel::find_window_package(folder)).c_str(),
        found_or_places(tandrel::find_guide(folder)).c_str());
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        print_help();
        return 0;
    }
    if (argc == 2 && (!std::strcmp(argv[1], "--version") || !std::strcmp(argv[1], "-V"))) {
        std::printf("tandrel-gui %s\n", TANDREL_VERSION);
        return 0;
    }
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
