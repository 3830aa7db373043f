#pragma once
// The names of the start-up steps in the order they ran, kept in the service registry so that a test's reset
// forgets them with everything else.
#include <QStringList>

struct StartupTrace {
    QStringList steps;
};
