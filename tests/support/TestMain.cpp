// Every test binary: a QApplication (offscreen), debug logs of our categories on, the composition root's
// factories, then GoogleTest.
#include "CompositionRoot.h"
#include "core/ServiceRegistry.h"
#include "widgets/common/ButtonKeys.h"
#include "widgets/common/KeyboardFocus.h"

#include <QApplication>
#include <QLoggingCategory>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("STRIVORA_TEST", "1");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("strivora.*.debug=true"));
    // The services are built as the program builds them; each test may still install its own instances.
    CompositionRoot::registerServices();
    // Screens are tested under the app's keyboard conventions: a focused button acts on Enter as on Space, scroll
    // areas are no Tab stops and a focused control is scrolled into view.
    ButtonKeys::install();
    KeyboardFocus::install();
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Whatever a test's late callbacks created after its tear-down goes while Qt is still up.
    ServiceRegistry::instance().reset();
    return status;
}
