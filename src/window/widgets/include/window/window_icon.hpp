#pragma once
/// The window's 16 x 16 icon.

#include <QIcon>

namespace tandrel::window {

/// A small double helix: two strands with base-pair rungs. Needs a QGuiApplication.
QIcon window_icon();

}  // namespace tandrel::window
