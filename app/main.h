#pragma once
// The entry of the App library: the start-up sequence and the root view.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <stdexcept>

namespace strivora {

// The start-up cannot go on (an unusable API base, a store that cannot be opened or that a newer version saved,
// or another app already running with the same data folder). what() is one sentence.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Brings the services up in their fixed order (only the theme, the store and the push set-up are awaited; no
// server request delays the first frame) and returns the root view NorvellaApp, not yet shown, for the host's
// main window. Needs a QApplication. Throws StartupError.
QCoro::Task<QWidget*> main();

// The names of the start-up steps in the order they ran in this process (for tests and diagnostics).
QStringList startupTrace();

} // namespace strivora
