#pragma once
// The one QNetworkAccessManager of the process. It lives until the application object goes (QCoro 0.8 crashes
// when the manager dies while a request is awaited, so it is never replaced while the app runs).
#include <QNetworkAccessManager>

namespace network {
QNetworkAccessManager& manager();
}
