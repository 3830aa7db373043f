#include "core/Network.h"

namespace network {
QNetworkAccessManager& manager() {
    static auto* nam = [] {
        auto* m = new QNetworkAccessManager();
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *nam;
}
} // namespace network
