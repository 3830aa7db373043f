#include "services/infra/ApiClient.h"

#include "constants/AppEnv.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/Network.h"
#include "core/ServiceRegistry.h"
#include "core/Worker.h"
#include "services/infra/ConnectivityService.h"

#include <QCoro/QCoroNetworkReply>
#include "core/NextSignal.h"
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringList>
#include <algorithm>

namespace {

constexpr int kDefaultTimeoutMs = 20000;
// How far the transport reads ahead of this client, which takes in what arrives as it arrives.
constexpr qint64 kReadAheadBytes = 1024 * 1024;


// The refresh that concurrent 401s share. A QCoro task can be awaited once only, so later waiters
// await this object's signal instead; each holds a reference so the object outlives the queued delivery.
class RefreshFlight : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void finished(bool refreshed);
};

QByteArray verbOf(int method) {
    static const QByteArray verbs[] = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    return verbs[method];
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// Transport failures (refused, closed, not found, cancelled, proxy trouble) carry codes below 200; codes from 200
// on describe an HTTP answer that did arrive.
// A request the transport could not send again after its connection closed unanswered counts as that closing.
bool isTransportFailure(QNetworkReply::NetworkError error) {
    return (error != QNetworkReply::NoError && int(error) < 200) || network::isUnansweredResend(error);
}

// No connection was made: nothing of the request can have reached the server. (A network lost mid-way is not
// among these: the request may have gone before it.)
bool neverConnected(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// isText: the body is not JSON, and the answer is its raw text. parsed: the body already read (on a worker).
Json decodeBody(const QByteArray& body, bool& isText, std::optional<std::optional<Json>> parsed = std::nullopt) {
    isText = false;
    if (body.isEmpty()) return Json();
    if (parsed) {
        if (*parsed) return std::move(**parsed);
    } else if (auto read = json::parse(body)) {
        return std::move(*read);
    }
    isText = true;
    return Json(json::toStd(QString::fromUtf8(body)));
}

// Items of "errors"/"details" look for "message" first; the body itself looks for "error" first.
QString errorItemText(const Json& item) {
    if (item.is_object()) {
        if (const Json* text = json::find(item, {"message", "msg", "error"})) return json::textForm(*text);
    }
    return json::textForm(item);
}

QString joinedItems(const Json& items) {
    QStringList texts;
    for (const Json& item : items) {
        const QString text = errorItemText(item);
        if (!text.isEmpty()) texts << text;
    }
    return texts.join(QLatin1Char('\n'));
}

// A body that is not JSON says something to the user only as one short line of plain text: a proxy's or a
// portal's page, or any long text, says nothing a banner could show.
bool isShortPlainLine(const QString& text) {
    const QString line = text.trimmed();
    if (line.size() > network::kMaxBodyMessageChars || line.startsWith(QLatin1Char('<'))) return false;
    return std::none_of(line.begin(), line.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The message the body gives, if any: an empty text from a map counts as one.
std::optional<QString> bodyMessage(const Json& decoded, bool bodyIsText) {
    if (decoded.is_object()) {
        for (const char* key : {"errors", "details"}) {
            auto it = decoded.find(key);
            if (it != decoded.end() && it->is_array() && !it->empty()) return joinedItems(*it);
        }
        if (const Json* text = json::find(decoded, {"error", "message", "msg"})) return json::textForm(*text);
    } else if (decoded.is_string() && !decoded.get_ref<const std::string&>().empty()) {
        const QString text = json::fromStd(decoded.get<std::string>());
        if (!bodyIsText || isShortPlainLine(text)) return text;
    }
    return std::nullopt;
}

QString errorMessage(const Json& decoded, bool bodyIsText, int status) {
    if (const std::optional<QString> message = bodyMessage(decoded, bodyIsText))
        return network::clippedMessage(*message);
    return QStringLiteral("Request failed with status ") + QString::number(status);
}

// A token member of the refresh answer: absent or null gives nothing; anything but text is an error.
std::optional<QString> tokenMember(const Json& object, json::Keys keys, const char* what) {
    const Json* value = json::find(object, keys);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw std::runtime_error(std::string("The refreshed ") + what + " is not text");
    return json::fromStd(value->get<std::string>());
}

QString logTag(int method) {
    return QStringLiteral("[ApiClient ") + QString::fromLatin1(verbOf(method)) + QStringLiteral(" Error] ");
}

} // namespace

struct ApiClient::Answer {
    int status = 0;
    QByteArray body;
    bool tooLarge = false; // the body passed the bound and was not taken in
    bool broken = false;   // a 2xx answer whose body did not arrive whole
    qint64 bound = 0;      // the bound it was read under
    std::optional<std::optional<Json>> parsed; // the body as read on a worker, when it was
};

struct ApiClient::Impl {
    explicit Impl(ConnectivityService& connectivity) : connectivity(connectivity) {}
    ConnectivityService& connectivity;
    QString baseUrl;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    int timeoutMs = kDefaultTimeoutMs;
    qint64 maxAnswerBytes = kMaxAnswerBytes;
    qint64 maxNotesAnswerBytes = kMaxNotesAnswerBytes;
    std::shared_ptr<RefreshFlight> refreshInFlight;
    std::optional<BodyEncoder> bodyEncoder;
    // Bumped whenever the tokens are given or taken away: the session a request is asked in.
    quint64 session = 0;
};

ApiClient::ApiClient(ConnectivityService& connectivity) : d(std::make_unique<Impl>(connectivity)) { d->baseUrl = AppEnv::apiBaseUrl(); }

ApiClient::~ApiClient() = default;

ApiClient& ApiClient::instance() { return ServiceRegistry::instance().get<ApiClient>(); }

QCoro::Task<Json> ApiClient::get(const QString& path, const Json& queryParams) {
    return request(Method::Get, path, queryParams, Json());
}
QCoro::Task<Json> ApiClient::post(const QString& path, const Json& body, const QString& clientRequestId) {
    // A body that names its own client request id (a mock test, a study session) sends it as the header too.
    QString requestId = clientRequestId;
    if (requestId.isEmpty() && body.is_object())
        if (const auto it = body.find("clientRequestId"); it != body.end() && it->is_string())
            requestId = json::fromStd(it->get<std::string>());
    return request(Method::Post, path, Json(), body, requestId);
}
QCoro::Task<Json> ApiClient::put(const QString& path, const Json& body) {
    return request(Method::Put, path, Json(), body);
}
QCoro::Task<Json> ApiClient::patch(const QString& path, const Json& body) {
    return request(Method::Patch, path, Json(), body);
}
QCoro::Task<Json> ApiClient::del(const QString& path, const Json& body) {
    return request(Method::Delete, path, Json(), body);
}

QCoro::Task<std::optional<Json>> ApiClient::getObject(QString path, QString member) {
    const Json answer = co_await get(path);
    if (!answer.is_object()) co_return std::nullopt;
    if (member.isEmpty()) {
        std::optional<Json> whole(answer);
        co_return whole;
    }
    const auto it = answer.find(json::toStd(member));
    if (it == answer.end() || !it->is_object()) co_return std::nullopt;
    std::optional<Json> found(*it);
    co_return found;
}

void ApiClient::logReadError(const LogTag& log, const QString& error) {
    logx::tagged(log.category(), log.tag, QString(), error);
}

void ApiClient::setTokens(const QString& access, const std::optional<QString>& refresh) {
    d->accessToken = access;
    if (refresh) d->refreshToken = *refresh;
    ++d->session;
}

void ApiClient::clearTokens() {
    d->accessToken.reset();
    d->refreshToken.reset();
    ++d->session;
}

void ApiClient::stillSession(quint64 asked, const QString& path) const {
    if (asked != d->session)
        throw SessionEnded("The session this request was asked in has ended: " + path.toStdString());
}

bool ApiClient::isAuthenticated() const { return d->accessToken && !d->accessToken->isEmpty(); }
std::optional<QString> ApiClient::accessToken() const { return d->accessToken; }
std::optional<QString> ApiClient::refreshToken() const { return d->refreshToken; }
QString ApiClient::baseUrl() const { return d->baseUrl; }
void ApiClient::setBaseUrl(const QString& url) { d->baseUrl = url; }

void ApiClient::setBodyEncoder(BodyEncoder encoder) { d->bodyEncoder = std::move(encoder); }
void ApiClient::setTimeoutMs(int ms) { d->timeoutMs = ms; }
void ApiClient::setMaxAnswerBytes(qint64 bytes) { d->maxAnswerBytes = bytes; }
void ApiClient::setMaxNotesAnswerBytes(qint64 bytes) { d->maxNotesAnswerBytes = bytes; }

bool ApiClient::answerCarriesNotes(const QString& path) {
    const QString bare = path.section(QLatin1Char('?'), 0, 0);
    const QString list = QStringLiteral("/notes");
    if (bare == list) return true;
    if (!bare.startsWith(list + QLatin1Char('/'))) return false;
    const QString id = bare.mid(list.size() + 1);
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != u"folders";
}

qint64 ApiClient::maxAnswerBytesFor(const QString& path) const {
    return answerCarriesNotes(path) ? d->maxNotesAnswerBytes : d->maxAnswerBytes;
}

QList<QPair<QByteArray, QByteArray>> ApiClient::_headers(bool withAuthorization) const {
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
        {"X-Client-Type", "mobile"},
    };
    if (withAuthorization && isAuthenticated()) headers.append({"Authorization", "Bearer " + d->accessToken->toUtf8()});
    return headers;
}

QCoro::Task<ApiClient::Answer> ApiClient::send(Method method, QUrl url, Json body, bool withAuthorization,
                                               qint64 maxAnswerBytes, QString clientRequestId,
                                               std::optional<quint64> session) const {
    const int timeoutMs = d->timeoutMs;
    // Nothing of this client is read once the wait for the start-up's first frame is over: the headers (and so the
    // token) are those of the moment the request was made.
    QNetworkRequest request(url);
    // The token is sent with every request, so no redirect may take it to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    for (const auto& [name, value] : _headers(withAuthorization)) request.setRawHeader(name, value);
    if (!clientRequestId.isEmpty()) request.setRawHeader(kClientRequestIdHeader, clientRequestId.toUtf8());
    const QByteArray verb = verbOf(int(method));
    QByteArray payload;
    if (!body.is_null()) {
        std::optional<BodyEncoder> encoder = d->bodyEncoder;
        if (encoder && encoder->wants && encoder->encode && encoder->wants(body)) {
            const QPointer<const ApiClient> self(this);
            try {
                QCoro::Task<QByteArray> encoding = encoder->encode(body);
                payload = co_await std::move(encoding);
            } catch (const std::exception& e) {
                throw UnsentRequest(e.what());
            }
            if (!self) throw std::runtime_error("The API client was shut down");
        } else {
            payload = json::dumpBytes(body);
        }
    }
    if (network::requestsHeld()) {
        const QPointer<const ApiClient> self(this);
        co_await network::requestsReleased();
        // A client that went while its request waited (the app closing before its first frame) sends nothing.
        if (!self) throw std::runtime_error("The API client was shut down");
    }
    // Its body was being built, or requests were held, while the session ended: it goes under no other.
    if (session) stillSession(*session, url.path());

    // A read may go twice; anything else goes once, whatever happens to the connection: nothing is retried but
    // by the app's own rules (the outbox replays later, the coach not at all).
    QNetworkReply* started = method == Method::Get ? network::manager().get(request)
                                                   : network::sendOnce(request, verb, payload);
    network::ReplyPtr reply(started);
    network::limitReply(started, maxAnswerBytes);
    // Everything that arrives is taken in below at once, so the transport need read no further ahead than a piece:
    // a large answer then comes over in pieces that each take the interface's thread for a moment, never tens of
    // mebibytes in one turn. (Given again once a request with a body is on its way, after the bound's own.)
    started->setReadBufferSize(kReadAheadBytes);
    QObject::connect(started, &QNetworkReply::requestSent, started,
                     [started] { started->setReadBufferSize(kReadAheadBytes); });

    // deleteLater for the reply: a time-out's abort finishes it, and so resumes this coroutine, from inside the
    // timer's signal.
    QNetworkReply* raw = reply.get();
    // The body is taken in as it arrives, so the reply never holds a second whole copy of a large answer (the notes
    // list with its photos is tens of mebibytes). The transport's own refusal sees one piece at a time, so the
    // bound on the whole is kept here.
    QByteArray received;
    bool passedBound = false;
    const auto takeIn = [raw, &received, &passedBound, maxAnswerBytes] {
        // A reply given up (past its bound, or timed out) is closed: there is nothing more to read.
        if (passedBound || !raw->isOpen()) return;
        if (received.isEmpty()) {
            const qint64 declared = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (declared > 0 && declared <= maxAnswerBytes) received.reserve(qsizetype(declared));
        }
        // Read straight into the one buffer: no copy of each piece on the way (a photographed notes list is tens
        // of mebibytes, and every copy of it is time on the interface's thread).
        const qint64 available = std::min<qint64>(raw->bytesAvailable(), maxAnswerBytes + 1 - received.size());
        if (available > 0) {
            const qsizetype at = received.size();
            received.resize(at + qsizetype(available));
            const qint64 got = raw->read(received.data() + at, available);
            received.resize(at + qsizetype(std::max<qint64>(got, 0)));
        }
        if (received.size() > maxAnswerBytes) {
            passedBound = true;
            received = QByteArray();
            if (raw->isRunning()) raw->abort();
        }
    };
    // The connection goes with this frame, before what it writes to, however the frame ends.
    QObject taker;
    QObject::connect(raw, &QIODevice::readyRead, &taker, takeIn);
    const bool timedOut = co_await network::finishWithin(raw, timeoutMs);
    QObject::disconnect(raw, nullptr, &taker, nullptr);
    takeIn();

    if (timedOut) throw TimeoutError("The request timed out after " + std::to_string(timeoutMs) + " ms");
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool answered = status.isValid() && status.toInt() > 0;
    // An answer too large to take in, or a redirect that would have left the API's origin, is the final answer.
    if (answered && (network::exceededLimit(raw) || passedBound))
        co_return Answer{status.toInt(), {}, true, false, maxAnswerBytes};
    if (answered && raw->error() == QNetworkReply::InsecureRedirectError)
        co_return Answer{status.toInt(), std::move(received), false, false, maxAnswerBytes};
    // A success whose body broke off (the connection cut, a stream that would not decompress): what arrived is
    // not the answer, and must not be taken for it.
    if (answered && isSuccess(status.toInt()) && raw->error() != QNetworkReply::NoError)
        co_return Answer{status.toInt(), {}, false, true, maxAnswerBytes};
    if (isTransportFailure(raw->error()) || !answered) {
        if (neverConnected(raw->error())) throw NotSentError(network::unansweredText(raw));
        throw NetworkError(network::unansweredText(raw));
    }
    co_return Answer{status.toInt(), std::move(received), false, false, maxAnswerBytes};
}

Json ApiClient::_processResponse(Method method, const QString& path, Answer answer) {
    // Read before reporting: a 401 that is the first answer after a spell offline must not end the session.
    auto& connectivity = d->connectivity;
    const bool wasOnline = connectivity.online();
    connectivity.reportReachable();

    if (isSuccess(answer.status) && answer.tooLarge && method != Method::Get && method != Method::Post) {
        // The server made the change and said so; only its answer is too large to read. Repeating the change
        // would send the same large body again and meet the same answer, at every replay for ever. (A create
        // cannot settle so: without the id its answer carries, each later save of the record would make it anew.)
        logx::line(lcApi(), QStringLiteral("[ApiClient ") + QString::fromLatin1(verbOf(int(method))) +
                                QStringLiteral(" Answer Not Read] ") + path + QStringLiteral(": status ") +
                                QString::number(answer.status) + QStringLiteral(", more than ") +
                                QString::number(answer.bound) + QStringLiteral(" bytes; the change was made"));
        return Json();
    }
    if (isSuccess(answer.status) && answer.tooLarge)
        throw AnswerTooLarge(answer.status, QStringLiteral("Request failed with status ") + QString::number(answer.status),
                             answer.bound);
    if (isSuccess(answer.status) && answer.broken)
        throw ApiException(answer.status, QStringLiteral("Request failed with status ") + QString::number(answer.status));

    bool bodyIsText = false;
    // The body is read once: parsed, then let go before the decoded answer travels on.
    Json decoded = decodeBody(answer.body, bodyIsText, std::move(answer.parsed));
    answer.body = QByteArray();
    if (isSuccess(answer.status)) return decoded;
    if (answer.status == 401 && wasOnline && onUnauthorized) {
        // Started, not awaited: the session service ends the session in its own time.
        const auto callback = onUnauthorized;
        try {
            callback();
        } catch (const std::exception& e) {
            logx::warn(lcApi(), QStringLiteral("[ApiClient onUnauthorized Error]: ") + async::errorText(e));
        }
    }
    throw ApiException(answer.status, errorMessage(decoded, bodyIsText, answer.status));
}

namespace {
ApiClient::ChangeWatch& changeWatch() {
    static ApiClient::ChangeWatch watch;
    return watch;
}
int outboxSends = 0;
} // namespace

void ApiClient::watchChanges(ChangeWatch watch) { changeWatch() = std::move(watch); }
ApiClient::OutboxSend::OutboxSend() { ++outboxSends; }
ApiClient::OutboxSend::~OutboxSend() { --outboxSends; }

QCoro::Task<Json> ApiClient::request(Method method, QString path, Json queryParams, Json body,
                                     QString clientRequestId) {
    const QPointer<ApiClient> self(this);
    if (method != Method::Get && changeWatch()) changeWatch()(QString::fromLatin1(verbOf(int(method))), path, outboxSends > 0);
    try {
        QUrl url(d->baseUrl + path);
        if (method == Method::Get && queryParams.is_object() && !queryParams.empty()) {
            // Encoded here rather than through QUrlQuery, which would leave "+" (read as a space by servers) as is.
            QStringList items;
            for (const auto& [key, value] : queryParams.items())
                items << QString::fromLatin1(QUrl::toPercentEncoding(json::fromStd(key))) + QLatin1Char('=') +
                             QString::fromLatin1(QUrl::toPercentEncoding(json::textForm(value)));
            url.setQuery(items.join(QLatin1Char('&')), QUrl::TolerantMode);
        }

        const qint64 bound = maxAnswerBytesFor(path);
        // The session it is asked in: it goes, and is repeated, only within it; another account's token never
        // carries it.
        const quint64 session = d->session;
        // A 401 that arrives after its session ended says nothing of the session now: it is neither refreshed nor
        // repeated, nor does it end the next account's session. (Any other answer is its caller's, whose own
        // account it concerns: the outbox settles that account's change by it, and a fetch's merge keeps it out
        // of another account's data.)
        const auto unauthorizedTooLate = [&](const Answer& answered) {
            if (answered.status != 401 || d->session == session) return;
            d->connectivity.reportReachable();
            stillSession(session, path);
        };
        // The token the request goes with (send reads its headers before its first wait).
        const std::optional<QString> sentWith = d->accessToken;
        Answer answer = co_await send(method, url, body, true, bound, clientRequestId, session);
        if (!self) throw std::runtime_error("The API client was shut down");
        unauthorizedTooLate(answer);

        const bool refreshable =
            method != Method::Post || (path != QLatin1String("/auth/login") && path != QLatin1String("/auth/refresh"));
        if (answer.status == 401 && d->refreshToken && refreshable) {
            // A 401 to a token that a refresh has replaced since the request went (its answer came after that
            // refresh ended) says nothing of the token now held: the request is repeated with it, and no second
            // refresh spends the refresh token that the first one brought.
            const bool replacedSince = !d->refreshInFlight && d->accessToken && !d->accessToken->isEmpty() &&
                                       d->accessToken != sentWith;
            bool refreshed = replacedSince;
            if (!replacedSince) refreshed = co_await _tryRefreshToken();
            if (!self) throw std::runtime_error("The API client was shut down");
            // Signed out or signed in anew while the refresh was out: not repeated under what the client holds now.
            stillSession(session, path);
            // The repetition's answer is final, whatever it is: never a second refresh for one request.
            if (refreshed) answer = co_await send(method, url, body, true, bound, clientRequestId, session);
            if (!self) throw std::runtime_error("The API client was shut down");
            unauthorizedTooLate(answer);
        }
        if (isSuccess(answer.status) && !answer.tooLarge && !answer.broken && answer.body.size() >= kReadAwayBytes) {
            // A large answer is read off the interface's thread; what comes back is the decoded value.
            const QByteArray body = answer.body;
            QCoro::Task<std::optional<Json>> reading = worker::run([body] { return json::parse(body); });
            answer.parsed = co_await std::move(reading);
            if (!self) throw std::runtime_error("The API client was shut down");
        }
        co_return _processResponse(method, path, std::move(answer));
    } catch (const ApiException& e) {
        logx::tagged(lcApi(), logTag(int(method)), path, e.toString());
        throw;
    } catch (const UnsentRequest& e) {
        logx::tagged(lcApi(), logTag(int(method)), path, async::errorText(e));
        throw;
    } catch (const SessionEnded& e) {
        logx::tagged(lcApi(), logTag(int(method)), path, async::errorText(e));
        throw;
    } catch (const std::exception& e) {
        if (self) d->connectivity.reportUnreachable();
        logx::tagged(lcApi(), logTag(int(method)), path, async::errorText(e));
        throw;
    }
}

QCoro::Task<bool> ApiClient::_tryRefreshToken() {
    if (std::shared_ptr<RefreshFlight> flight = d->refreshInFlight) {
        const std::optional<bool> result = co_await async::nextSignal(flight.get(), &RefreshFlight::finished);
        co_return result.value_or(false);
    }
    auto flight = std::make_shared<RefreshFlight>();
    d->refreshInFlight = flight;
    const QPointer<ApiClient> self(this);
    const bool refreshed = co_await _performRefresh();
    if (self && d->refreshInFlight == flight) d->refreshInFlight.reset();
    Q_EMIT flight->finished(refreshed);
    co_return refreshed;
}

QCoro::Task<bool> ApiClient::_performRefresh() {
    const std::optional<QString> current = d->refreshToken;
    if (!current || current->isEmpty()) co_return false;
    const QPointer<ApiClient> self(this);
    try {
        Json body = Json::object();
        body["refreshToken"] = json::toStd(*current);
        // Sent without Authorization, and kept out of the answer reports: the caller's own answer reports.
        const Answer answer = co_await send(Method::Post, QUrl(d->baseUrl + QStringLiteral("/auth/refresh")), body, false,
                                          d->maxAnswerBytes);
        if (!self) co_return false;
        // Signed out (or another account signed in) while the refresh was on its way: its tokens belong to
        // nobody now and must not be adopted or stored.
        if (d->refreshToken != current) co_return false;
        if (answer.status < 200 || answer.status > 299) co_return false;
        if (answer.tooLarge) throw std::runtime_error("The refresh answer is too large");
        if (answer.broken) throw std::runtime_error("The refresh answer broke off");

        const std::optional<Json> decoded = json::parse(answer.body);
        if (!decoded) throw std::runtime_error("The refresh answer is not JSON");
        std::optional<QString> access;
        std::optional<QString> refresh;
        if (decoded->is_object()) {
            access = tokenMember(*decoded, {"accessToken", "token"}, "access token");
            refresh = tokenMember(*decoded, {"refreshToken"}, "refresh token");
        }
        if (!access || access->isEmpty()) co_return false;

        d->accessToken = *access;
        const bool rotated = refresh && !refresh->isEmpty() && *refresh != *current;
        if (refresh && !refresh->isEmpty()) d->refreshToken = *refresh;
        if (onTokenRefreshed) {
            const auto callback = onTokenRefreshed;
            callback(*access);
        }
        // Without this the rotated token would live in memory only and the next start would send a dead one.
        if (rotated && onRefreshTokenRotated) {
            const auto callback = onRefreshTokenRotated;
            callback(*refresh);
        }
        co_return true;
    } catch (const std::exception& e) {
        if (self) d->connectivity.reportUnreachable();
        logx::tagged(lcApi(), QStringLiteral("[Token Refresh Error]"), QString(), async::errorText(e));
        co_return false;
    }
}

#include "ApiClient.moc"
