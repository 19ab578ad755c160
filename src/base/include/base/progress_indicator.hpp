#pragma once
/// The progress indicator that the engine raises while it classifies a batch; the window
/// adapts its progress bar to it, the command line its own display.

namespace API {

/// An integer from 0 to 100. Called only on the thread that owns the engine.
class progress_indicator {
  public:
    virtual ~progress_indicator() = default;
    virtual int value() const = 0;
    virtual void set_value(int value) = 0;
};

}  // namespace API
