#include "cli/predict_progress.hpp"

#include <cstdio>

#include <unistd.h>

namespace tandrel::cli {

namespace {
// Short runs stay silent; long ones redraw a few times a second.
constexpr auto quiet_start = std::chrono::seconds(2);
constexpr auto redraw_every = std::chrono::milliseconds(250);
}  // namespace

predict_progress::predict_progress(bool quiet)
    : terminal_(!quiet && ::isatty(STDERR_FILENO) == 1) {}

predict_progress::~predict_progress() {
    finish();
}

void predict_progress::set_value(int) {
    ++records_;
    if (!terminal_) return;
    const auto now = clock::now();
    if (now - started_ < quiet_start || now - last_draw_ < redraw_every) return;
    last_draw_ = now;
    drawn_ = true;
    std::fprintf(stderr, "\rtandrel: %lld records classified", static_cast<long long>(records_));
    std::fflush(stderr);
}

void predict_progress::finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\033[K");  // back to the line start and erase it
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace tandrel::cli
