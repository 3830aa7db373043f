#include "services/infra/ConnectivityService.h"

#include "constants/AppEnv.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <utility>
#include <vector>

namespace {

// The probe reads no body; a server's page behind "/health" is still an answer, but never held whole.
constexpr qint64 kProbeMaxBytes = 64 * 1024;

// True when the server answered at all, whatever the status; false on any failure, including the time-out.
QCoro::Task<bool> askHealth(QUrl url, int timeoutMs) {
    QNetworkRequest request(url);
    // None of the app's headers, and nothing the shared manager could add from earlier answers: no cookies,
    // no cached credentials. What remains is what HTTP itself needs (Host and the manager's fixed fields).
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    network::ReplyPtr reply(network::manager().get(request));
    network::limitReply(reply.get(), kProbeMaxBytes);

    std::unique_ptr<ClockTimer, network::DeleteLater> timer(Clock::current().createTimer(nullptr));
    timer->setSingleShot(true);
    QNetworkReply* raw = reply.get();
    bool timedOut = false;
    QObject::connect(timer.get(), &ClockTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    timer->start(timeoutMs);

    co_await raw;
    timer->stop();
    QObject::disconnect(timer.get(), nullptr, raw, nullptr);

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A body over the cap, or a redirect to another origin, ends the reply after its answer arrived.
    const bool cutShort = network::exceededLimit(raw) || raw->error() == QNetworkReply::InsecureRedirectError;
    const bool transportFailure = raw->error() != QNetworkReply::NoError && int(raw->error()) < 200 && !cutShort;
    co_return !timedOut && !transportFailure && status.isValid() && status.toInt() > 0;
}

} // namespace

struct ConnectivityService::Impl {
    bool online = true;
    std::vector<std::pair<QString, std::function<void()>>> listeners;
    ClockTimer* timer = nullptr;
    bool started = false;
    bool probing = false;
    int probeIntervalMs = 8000;
    int probeTimeoutMs = 6000;
};

ConnectivityService::ConnectivityService() : d(std::make_unique<Impl>()) {}

ConnectivityService::~ConnectivityService() = default;

ConnectivityService& ConnectivityService::instance() { return ServiceRegistry::instance().get<ConnectivityService>(); }

bool ConnectivityService::online() const { return d->online; }

void ConnectivityService::reportReachable() { setOnline(true); }

void ConnectivityService::reportUnreachable() { setOnline(false); }

void ConnectivityService::addReconnectListener(const QString& key, std::function<void()> listener) {
    for (const auto& entry : d->listeners)
        if (entry.first == key) return;
    d->listeners.emplace_back(key, std::move(listener));
}

void ConnectivityService::start() {
    if (d->started) return;
    d->started = true;
    delete d->timer;
    d->timer = Clock::current().createTimer(this);
    connect(d->timer, &ClockTimer::timeout, this, &ConnectivityService::tick);
    d->timer->start(d->probeIntervalMs);
}

void ConnectivityService::tick() {
    // While online the monitor sends nothing of its own.
    if (!d->online) async::startDetached(_probe(), QStringLiteral("connectivity probe"));
}

QCoro::Task<bool> ConnectivityService::_probe() {
    if (d->probing) co_return d->online;
    d->probing = true;
    const QPointer<ConnectivityService> self(this);
    const QUrl url(AppEnv::productionApiBaseUrl() + QStringLiteral("/health"));
    const bool answered = co_await askHealth(url, d->probeTimeoutMs);
    if (!self) co_return answered;
    d->probing = false;
    setOnline(answered);
    co_return answered && d->online;
}

void ConnectivityService::setProbeIntervalMs(int ms) {
    d->probeIntervalMs = ms;
    if (d->timer && d->timer->isActive()) d->timer->start(ms);
}

void ConnectivityService::setProbeTimeoutMs(int ms) { d->probeTimeoutMs = ms; }

void ConnectivityService::setOnline(bool value) {
    if (d->online == value) return;
    d->online = value;
    Q_EMIT onlineChanged(value);
    if (!value) return;
    // Over a copy: a listener that registers another one does not disturb this pass.
    const auto listeners = d->listeners;
    for (const auto& entry : listeners) {
        try {
            entry.second();
        } catch (...) {
            logx::tagged(lcConnectivity(), QStringLiteral("[ConnectivityService reconnect listener error]"), QString(),
                         async::errorText(std::current_exception()));
        }
    }
}
