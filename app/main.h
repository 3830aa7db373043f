#pragma once
// Start-up of the App library: the fixed start-up sequence and the root view.
#include <QWidget>

namespace strivora {
// Runs the start-up sequence and returns the root view for the host's main window (owned by the caller).
// Throws StoreError when the store cannot be opened (the host shows it and stops).
QWidget* createRootView();
} // namespace strivora
