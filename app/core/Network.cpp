#include "core/Network.h"

#include <QCoreApplication>

namespace network {
namespace {
QNetworkAccessManager* shared = nullptr;

// Runs from the application object's destructor, while Qt is still up: the manager's HTTP thread must stop
// before the application goes, or it handles events with no application left. By then every service (and so
// every request) is gone, so nothing still awaits one of its replies.
void release() {
    delete shared;
    shared = nullptr;
}
} // namespace

QNetworkAccessManager& manager() {
    if (!shared) {
        shared = new QNetworkAccessManager();
        shared->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        qAddPostRoutine(release);
    }
    return *shared;
}
} // namespace network
