/*
 * Downloads a picture over http(s), hands back its bytes or nothing, and decides which addresses
 * may be fetched and which may carry the API token. load() gives an ImageRequest the running reply
 * and a timer; whichever ends first calls finish(), which marks the request done so that the other
 * is ignored. Callers connect to finished after load() returns, and stop a download by abort() or
 * by deleting the request.
 */
#include "services/infra/ImageLoader.h"

#include "core/Clock.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// A port left out counts as the scheme's own, so under https "host" and "host:443" compare as the
// same origin.
int effectivePort(const QUrl& url) { return url.port(url.scheme() == u"https" ? 443 : 80); }

bool isWeb(const QUrl& url) {
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// The picture's path is the base path itself or lies below it at a segment boundary: "/api/app/v1x" and
// "/api/app" share characters with "/api/app/v1" but are other services on the same host. Dot segments are
// resolved first, and a path that still climbs (also written as "%2e%2e") or hides a slash as "%2F" is refused.
bool isBelowBasePath(const QUrl& picture, const QUrl& apiBase) {
    QString base = apiBase.adjusted(QUrl::NormalizePathSegments).path(QUrl::FullyEncoded);
    while (base.endsWith(u'/')) base.chop(1);
    if (base.isEmpty()) return true; // the API sits at the root of its origin
    const QUrl normalized = picture.adjusted(QUrl::NormalizePathSegments);
    // Split only after decoding, so "a%2F..%2Fb" also yields a ".." segment and fails the check
    // below.
    const QStringList segments = normalized.path(QUrl::FullyDecoded).split(u'/');
    if (segments.contains(QStringLiteral("..")) || segments.contains(QStringLiteral("."))) return false;
    const QString path = normalized.path(QUrl::FullyEncoded);
    return path == base || path.startsWith(base + u'/');
}

} // namespace

ImageRequest::~ImageRequest() { abort(); }

// Emits nothing itself, and a finish() that comes later returns at _done, so an aborted request
// stays silent.
void ImageRequest::abort() {
    if (_reply) {
        QNetworkReply* reply = _reply;
        _reply = nullptr;
        // Must precede reply->abort(), which emits the reply's own finished signal at once and
        // would run the handler from load() in the middle of this.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    _done = true;
    if (_timer) _timer->stop();
}

void ImageRequest::finish(const std::optional<QByteArray>& bytes) {
    if (_done) return;
    _done = true;
    if (_timer) _timer->stop();
    if (_reply) {
        QNetworkReply* reply = _reply;
        _reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning()) reply->abort();
        reply->deleteLater();
    }
    // Comes last, with the reply released and the timer stopped, so a slot that calls abort()
    // finds nothing left to cancel.
    emit finished(bytes);
}

bool ImageLoader::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool ImageLoader::mayCarryAuthorization(const QUrl& picture, const QUrl& apiBase) {
    if (!isWeb(picture) || !isWeb(apiBase)) return false;
    const QString scheme = picture.scheme();
    if (scheme != apiBase.scheme()) return false;
    if (picture.host().compare(apiBase.host(), Qt::CaseInsensitive) != 0) return false;
    if (effectivePort(picture) != effectivePort(apiBase)) return false;
    if (scheme != u"https" && !isLoopbackHost(picture.host())) return false;
    return isBelowBasePath(picture, apiBase);
}

std::optional<QUrl> ImageLoader::avatarNetworkUrl(const QString& address, const QString& apiBase) {
    const QString text = address.trimmed();
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        const QUrl url(text, QUrl::StrictMode);
        if (isWeb(url)) return url;
        return std::nullopt;
    }
    // "/path" is relative to the API base; "//host/..." would leave it, so it is refused.
    if (text.startsWith(u'/') && !text.startsWith(QLatin1String("//"))) {
        QString base = apiBase.trimmed();
        while (base.endsWith(u'/')) base.chop(1);
        // Joined as text, because resolving "/u/1.png" as a URL reference would drop the base's
        // own path: "/api/" plus "/u/1.png" has to give "/api/u/1.png". An empty base leaves no
        // scheme, and isWeb refuses the result.
        const QUrl url(base + text, QUrl::StrictMode);
        if (isWeb(url)) return url;
    }
    return std::nullopt;
}

std::optional<QByteArray> ImageLoader::decodeAvatarData(const QString& text) {
    const int comma = text.indexOf(u',');
    const QByteArray encoded = (comma >= 0 ? text.mid(comma + 1) : text).trimmed().toLatin1();
    if (encoded.isEmpty()) return std::nullopt;
    // A stray character, even a line break inside the text, gives nothing instead of partly
    // decoded bytes. "data:image/png;base64,AAEC" leaves "AAEC", which decodes to the bytes 0, 1,
    // 2.
    const auto result = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!result || result.decoded.isEmpty()) return std::nullopt;
    return result.decoded;
}

ImageLoader::ImageLoader(ApiClient& api) : _api(api) {}

ImageLoader& ImageLoader::instance() { return ServiceRegistry::instance().get<ImageLoader>(); }

ImageRequest* ImageLoader::load(const QUrl& url, const Options& options, QObject* context) {
    auto* request = new ImageRequest(context);
    if (!isWeb(url)) {
        // Deferred so that the caller can connect to finished first; deleting the request before
        // then drops the call.
        QTimer::singleShot(0, request, [request] { request->finish(std::nullopt); });
        return request;
    }
    QNetworkRequest netRequest(url);
    // This limit restarts whenever bytes move; the timer started below bounds the whole download,
    // so a slow trickle ends too.
    netRequest.setTransferTimeout(options.timeoutMs);
    // A redirect must not take a token, or the download, to another origin.
    netRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    if (options.withAuthorization) {
        ApiClient& api = _api;
        const std::optional<QString> token = api.accessToken();
        if (token && !token->isEmpty() && mayCarryAuthorization(url, QUrl(api.baseUrl()))) {
            netRequest.setRawHeader("Authorization", "Bearer " + token->toUtf8());
            request->_sentAuthorization = true;
        }
    }
    QNetworkReply* reply = network::manager().get(netRequest);
    request->_reply = reply;
    request->_timer = Clock::current().createTimer(request);
    request->_timer->setSingleShot(true);
    QObject::connect(request->_timer, &ClockTimer::timeout, request, [request] { request->finish(std::nullopt); });
    request->_timer->start(options.timeoutMs);
    // Read when it ends: until then the reply holds the picture, never more than its cap.
    network::limitReply(reply, options.maxBytes > 0 ? options.maxBytes : network::kDefaultMaxReplyBytes);
    QObject::connect(reply, &QNetworkReply::finished, request, [request, reply] {
        if (request->_done) return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply without an HTTP status reads as 0 and is judged by its error alone. An empty 2xx
        // body is still a success: finish() gets empty bytes, not nullopt.
        if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status >= 300))) {
            request->finish(std::nullopt);
            return;
        }
        const QByteArray data = reply->readAll();
        request->finish(data);
    });
    return request;
}
