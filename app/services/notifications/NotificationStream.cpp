/*
 * Keeps one HTTP response open and turns its bytes into events. start() sends the request, the
 * reply's signals lead through the status check into consume(), which cuts lines, and handleLine()
 * gathers fields until a blank line emits eventReceived. Failures and a normal end both go to
 * scheduleReconnect(), which calls stop() and arms a timer that calls start() again. Since stop()
 * raises _generation, code further up the call stack compares that number to learn that its
 * connection is gone.
 */
#include "services/notifications/NotificationStream.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Network.h"
#include "services/infra/ApiClient.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>

namespace {

const QString kStreamTag = QStringLiteral("[Notifications SSE] ");

// The longest line, and the most data of one event, the stream holds: a notification is a few hundred bytes,
// and a line that never ends must not grow until memory runs out.
constexpr qsizetype kMaxLineBytes = 1024 * 1024;
// Counted in UTF-16 units of decoded text, while the line limit counts raw bytes; it bounds an
// event made of many short data lines.
constexpr qsizetype kMaxEventChars = 1024 * 1024;

void logStream(const QString& text) {
    logx::line(lcNotifications(), kStreamTag + text);
}

std::optional<QString> currentToken(const ApiClient& api) {
    const auto token = api.accessToken();
    if (!token || token->isEmpty()) return std::nullopt;
    return token;
}

// Strict UTF-8: malformed or truncated bytes are an error of the stream, as in a decoder that refuses them.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    // Each line gets a fresh decoder. Stateless makes a sequence cut off at the end of the line an
    // error instead of holding it for more input, and ConvertInitialBom keeps a leading byte order
    // mark as a character, where the default would drop it from every line.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // The conversion runs when the result becomes a QString, so hasError() means something only
    // after this line.
    QString text = decoder(bytes);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

NotificationStream::NotificationStream(ApiClient& api, QObject* parent)
    : QObject(parent), _api(api), _isTesting(qEnvironmentVariableIsSet("STRIVORA_TEST")) {}

// The reply is not a child of this object, so it has to be given up here; the abort that stop()
// queues captures the reply alone and can run after the stream is gone.
NotificationStream::~NotificationStream() {
    stop();
}

bool NotificationStream::isReconnectPending() const {
    return _reconnectTimer && _reconnectTimer->isActive();
}

// Attempt 1 gives 4 s, attempt 2 gives 8 s and attempt 7 gives 28 s; attempt 8 would give 32 s and
// is held at 30 s.
int NotificationStream::reconnectDelaySeconds(int attempt) {
    return std::clamp(attempt * 4, 3, 30);
}

void NotificationStream::start() {
    if (_isTesting || _reply || _connecting) return;
    if (!_api.isAuthenticated()) return;
    _connecting = true;
    // A direct call replaces the waiting reconnect. The call may also come from this timer's own
    // timeout, so the timer is deleted later, not at once.
    if (_reconnectTimer) {
        _reconnectTimer->stop();
        _reconnectTimer->deleteLater();
        _reconnectTimer = nullptr;
    }
    const auto token = currentToken(_api);
    if (!token) {
        _connecting = false;
        return;
    }

    // The token goes in the Authorization header only: a URL ends up in proxy and server access logs.
    const QUrl url(_api.baseUrl() + QStringLiteral("/notifications/stream"),
                   QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        _connecting = false;
        logStream(QStringLiteral("Init error: ") +
            (url.isValid() ? QStringLiteral("No host specified in URI ") + url.toString()
                           : url.errorString()));
        scheduleReconnect();
        return;
    }
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    // A stored copy would be a finished body, not a live stream, so the cache is neither read nor
    // written.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A redirect may not carry the Authorization header to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // No time-out: the stream is meant to stay open.
    request.setTransferTimeout(0);

    // The callbacks below capture this number by value, which ties each of them to this one
    // connection.
    const quint64 generation = ++_generation;
    _partialLine.clear();
    _skipLineFeed = false;
    _eventName = QStringLiteral("message");
    _data.clear();
    _open = false;

    QNetworkReply* reply = network::manager().get(request);
    _reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, generation] { onMetaData(generation); });
    connect(reply, &QIODevice::readyRead, this, [this, generation] { onReadyRead(generation); });
    connect(reply, &QNetworkReply::finished, this, [this, generation] { onFinished(generation); });
}

void NotificationStream::stop() {
    ++_generation; // whatever the old connection still reports is ignored from here on
    if (_reconnectTimer) {
        _reconnectTimer->stop();
        _reconnectTimer->deleteLater();
        _reconnectTimer = nullptr;
    }
    // Forgotten and disconnected before the queued abort, so the finished signal that abort()
    // raises does not reach this object, and start() may open a new connection in the meantime.
    if (QNetworkReply* reply = _reply.data()) {
        _reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        // Aborted from the next turn of the loop: stop() may run inside one of the reply's own signals (a refused
        // connection), where aborting it at once upsets Qt's reply state.
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }
    _connecting = false;
    _open = false;
    _partialLine.clear();
    _skipLineFeed = false;
    _data.clear();
}

// stop() comes first even when nothing is re-armed: it drops the failed connection and tells
// callers through _generation to stop reading.
void NotificationStream::scheduleReconnect() {
    stop();
    if (_isTesting || !currentToken(_api)) return; // no reconnect after sign-out
    ++_attempts;
    const int delay = reconnectDelaySeconds(_attempts);
    logStream(QStringLiteral("Reconnecting in %1s (attempt #%2)...").arg(delay).arg(_attempts));
    _reconnectTimer = Clock::current().createTimer(this);
    _reconnectTimer->setSingleShot(true);
    ClockTimer* timer = _reconnectTimer;
    // The token is checked again because the session may have ended during the wait.
    connect(timer, &ClockTimer::timeout, this, [this, timer] {
        if (_reconnectTimer != timer) return;
        if (currentToken(_api)) start();
    });
    timer->start(delay * 1000);
}

bool NotificationStream::acceptStatus(int status) {
    _connecting = false;
    if (status != 200) {
        logStream(QStringLiteral("Connection failed status=") + QString::number(status));
        scheduleReconnect();
        return false;
    }
    logStream(QStringLiteral("Connected to stream"));
    // The count restarts on a 200 status, before any event arrives, so the next drop waits 4 s
    // again.
    _attempts = 0;
    _open = true;
    _eventName = QStringLiteral("message");
    _data.clear();
    return true;
}

void NotificationStream::onMetaData(quint64 generation) {
    if (generation != _generation || !_reply || _open || !_connecting) return;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return;
    // A redirect that is being followed is not the answer yet.
    if (const int code = status.toInt();
        code >= 300 && code < 400 &&
        _reply->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid() && !_reply->isFinished())
        return;
    acceptStatus(status.toInt());
}

void NotificationStream::onReadyRead(quint64 generation) {
    if (generation != _generation || !_reply) return;
    // Body data may be reported before the status was handled; the body of a refused answer is
    // left unparsed.
    if (!_open) {
        onMetaData(generation);
        if (generation != _generation || !_open) return;
    }
    consume(_reply->readAll());
}

void NotificationStream::onFinished(quint64 generation) {
    if (generation != _generation || !_reply) return;
    QNetworkReply* reply = _reply.data();
    if (!_open && _connecting) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            _connecting = false;
            logStream(QStringLiteral("Request error: ") + reply->errorString());
            scheduleReconnect();
            return;
        }
        if (!acceptStatus(status.toInt())) return;
    }
    if (!_open) return;
    // Read before the error is examined, so events completed ahead of a broken connection are
    // still delivered.
    if (!consume(reply->readAll())) return;
    if (reply->error() != QNetworkReply::NoError) {
        logStream(QStringLiteral("Stream error: ") + reply->errorString());
        scheduleReconnect();
        return;
    }
    // The body ended: its last line counts even without a line break.
    if (!_partialLine.isEmpty()) {
        const QByteArray last = std::exchange(_partialLine, {});
        if (!finishLine(last)) return;
    }
    logStream(QStringLiteral("Stream closed"));
    scheduleReconnect();
}

// Takes chunks cut at any byte. With "data: a\r" and then "\n\r\n", the first chunk finishes the
// line at once and sets _skipLineFeed; the second drops its leading LF, then reads CR LF as the
// blank line that dispatches the event.
bool NotificationStream::consume(const QByteArray& bytes) {
    const quint64 generation = _generation;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (_skipLineFeed) {
            _skipLineFeed = false;
            if (c == '\n') {
                start = i + 1;
                continue;
            }
        }
        if (c != '\n' && c != '\r') continue;
        QByteArray line = std::exchange(_partialLine, {});
        line += bytes.mid(start, i - start);
        start = i + 1;
        if (c == '\r') {
            if (i + 1 < bytes.size()) {
                if (bytes.at(i + 1) == '\n') {
                    ++i;
                    start = i + 1;
                }
            } else {
                _skipLineFeed = true;
            }
        }
        // A listener may have stopped or restarted the stream during the call; going on would put
        // old bytes into the new connection's _partialLine.
        if (!finishLine(line) || generation != _generation) return false;
    }
    _partialLine += bytes.mid(start);
    if (_partialLine.size() > kMaxLineBytes) return giveUp(QStringLiteral("A line passed %1 bytes").arg(kMaxLineBytes));
    return true;
}

bool NotificationStream::giveUp(const QString& why) {
    logStream(QStringLiteral("Stream error: ") + why);
    scheduleReconnect();
    return false;
}

bool NotificationStream::finishLine(const QByteArray& raw) {
    if (raw.size() > kMaxLineBytes) return giveUp(QStringLiteral("A line passed %1 bytes").arg(kMaxLineBytes));
    const auto line = decodeUtf8(raw);
    if (!line) {
        logStream(QStringLiteral("Stream error: ") +
            QStringLiteral("FormatException: Invalid UTF-8 in the event stream"));
        scheduleReconnect();
        return false;
    }
    // handleLine() returns nothing, so a changed number is how both giveUp() and a listener's
    // stop() show here.
    const quint64 generation = _generation;
    handleLine(*line);
    return generation == _generation;
}

// "event: notification", "data: {", "data: }" and a blank line emit the name "notification" with
// the data "{\n}". A blank line without data emits nothing but still resets the name to "message".
void NotificationStream::handleLine(const QString& line) {
    if (line.isEmpty()) {
        const QString name = std::exchange(_eventName, QStringLiteral("message"));
        if (!_data.isEmpty()) {
            // Emptied before the signal, since a listener may re-enter start() or stop().
            const QString data = std::exchange(_data, {});
            Q_EMIT eventReceived(name, data);
        }
        return;
    }
    if (line.startsWith(QLatin1Char(':'))) return;
    if (line.startsWith(QLatin1String("event:"))) {
        _eventName = line.mid(6).trimmed();
        return;
    }
    if (line.startsWith(QLatin1String("data:"))) {
        if (!_data.isEmpty()) _data += QLatin1Char('\n');
        _data += line.mid(5).trimmed();
        if (_data.size() > kMaxEventChars) giveUp(QStringLiteral("An event passed %1 characters").arg(kMaxEventChars));
        return;
    }
    // "id:", "retry:", other fields and lines without a colon: the reconnect delay is always our own.
}
