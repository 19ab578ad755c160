#pragma once
/// A label that reports clicks, for the window's text links.

#include <QLabel>

namespace tandrel::window {

/// Emits `clicked` when the left mouse button is pressed and released over the label.
class click_label : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace tandrel::window
