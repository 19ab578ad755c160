#pragma once
/// The window's progress bar as the engine's progress indicator.

#include "base/progress_indicator.hpp"

class QProgressBar;

namespace tandrel::window {

/// Reads and sets the value of a QProgressBar (0 to 100) and repaints it at once, so that the
/// bar moves while the prediction keeps the window's thread busy. GUI thread only; the bar
/// must outlive this object.
class progress_bar_indicator final : public API::progress_indicator {
  public:
    explicit progress_bar_indicator(QProgressBar& bar) : bar_(bar) {}

    int value() const override;
    /// Throws std::out_of_range for a value outside the bar's range (the bar would ignore it).
    void set_value(int value) override;

  private:
    QProgressBar& bar_;
};

}  // namespace tandrel::window
