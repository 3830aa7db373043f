#pragma once
// Start-up of the App library: the root view.
#include <QWidget>

namespace strivora {
// Puts the theme in force on the application and returns the root view for the host's main window (owned by
// the caller). Until the full start-up sequence lands, the root view is a placeholder page with the wordmark.
// The theme and the store are opened by the host before this is called.
QWidget* createRootView();
} // namespace strivora
