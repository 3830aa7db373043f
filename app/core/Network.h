#pragma once
// The one QNetworkAccessManager of the process. It is never destroyed: QCoro 0.8 crashes when the manager
// dies while a request is awaited.
#include <QNetworkAccessManager>

namespace network {
QNetworkAccessManager& manager();
}
