#include "core/Network.h"

#include "core/Clock.h"

#include <QCoro/QCoroNetworkReply>

#include <QCoreApplication>
#include <QIODevice>
#include <QTimer>
#include <cstring>
#include <memory>
#include <utility>

namespace network {
namespace {
QNetworkAccessManager* shared = nullptr;

constexpr const char* kMaxBytesProperty = "_strivoraMaxReplyBytes";
constexpr const char* kExceededProperty = "_strivoraReplyLimitExceeded";

qint64 maxBytesOf(const QNetworkReply* reply) { return reply->property(kMaxBytesProperty).toLongLong(); }

void refuse(QNetworkReply* reply) {
    if (reply->isFinished()) return;
    reply->setProperty(kExceededProperty, true);
    reply->abort();
}

// Without a read buffer limit the transport takes in all that arrives while the app is busy and hands it over
// only when the app next gets to it, however much that is. With one it reads no further ahead than the limit.
// The limit leaves room past the cap (as much again, a mebibyte at least): a chunked answer is handed over in
// pieces that fit below the limit, so with no room past the cap one that stopped just short of it would wait for
// room until its time-out instead of being refused.
qint64 readAhead(qint64 maxBytes) { return maxBytes + qMax<qint64>(maxBytes, 1024 * 1024); }

void setCap(QNetworkReply* reply, qint64 maxBytes) {
    reply->setProperty(kMaxBytesProperty, maxBytes);
    reply->setReadBufferSize(readAhead(maxBytes));
}

// The manager that bounds every reply it makes. The checks are connected before the caller gets the reply, so
// they run ahead of the caller's own handlers of the same signals.
class BoundedManager final : public QNetworkAccessManager {
protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* body) override {
        QNetworkReply* reply = QNetworkAccessManager::createRequest(op, request, body);
        setCap(reply, kDefaultMaxReplyBytes);
        if (op != HeadOperation) {
            connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
                const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
                if (declared.isValid() && declared.toLongLong() > maxBytesOf(reply)) refuse(reply);
            });
        }
        // A request with a body starts on a later turn, and its transport would miss a limit given before that:
        // it is given again once the request is on its way, before any answer can arrive.
        connect(reply, &QNetworkReply::requestSent, reply,
                [reply] { reply->setReadBufferSize(readAhead(maxBytesOf(reply))); });
        connect(reply, &QIODevice::readyRead, reply, [reply] {
            if (reply->bytesAvailable() > maxBytesOf(reply)) refuse(reply);
        });
        return reply;
    }
};

// Runs from the application object's destructor, while Qt is still up: the manager's HTTP thread must stop
// before the application goes, or it handles events with no application left. By then every service (and so
// every request) is gone, so nothing still awaits one of its replies.
void release() {
    delete shared;
    shared = nullptr;
}

// A body that can be read once and never rewound. The transport rewinds the body before it repeats a request;
// when that fails it gives the request up with an error rather than send it again. Sequential, and read from
// as it goes out (the request says not to buffer it), so the transport cannot keep a copy to rewind instead.
class OneShotBody final : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : _bytes(std::move(bytes)) { open(QIODevice::ReadOnly); }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return _bytes.size() - _read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return _read >= _bytes.size() && QIODevice::atEnd(); }
    // No warning as QIODevice's own would print: refusing is the point.
    bool reset() override { return false; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        const qint64 n = qMin(maxSize, qint64(_bytes.size()) - _read);
        if (n <= 0) return _read >= _bytes.size() ? -1 : 0;
        memcpy(data, _bytes.constData() + _read, size_t(n));
        _read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray _bytes;
    qint64 _read = 0;
};
// The start-up's hold on requests (see holdRequests); lives as long as the process.
class RequestGate final : public QObject {
    Q_OBJECT
public:
    bool held = false;
    QTimer limit;
    RequestGate() {
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, this, [this] { open(); });
    }
    void open() {
        limit.stop();
        if (!std::exchange(held, false)) return;
        emit released();
    }
signals:
    void released();
};

RequestGate& gate() {
    static auto* instance = new RequestGate();
    return *instance;
}
} // namespace

void holdRequests(int atMostMs) {
    RequestGate& g = gate();
    g.held = true;
    g.limit.start(atMostMs);
}

void releaseRequests() { gate().open(); }

bool requestsHeld() { return gate().held; }

void RequestsReleased::await_suspend(std::coroutine_handle<> waiting) {
    _relay = std::make_unique<QObject>();
    QObject::connect(&gate(), &RequestGate::released, _relay.get(), [waiting] { waiting.resume(); },
                     Qt::QueuedConnection);
}

QNetworkAccessManager& manager() {
    if (!shared) {
        shared = new BoundedManager();
        shared->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
        qAddPostRoutine(release);
    }
    return *shared;
}

void limitReply(QNetworkReply* reply, qint64 maxBytes) {
    setCap(reply, maxBytes);
    if (reply->bytesAvailable() > maxBytes) refuse(reply);
}

bool exceededLimit(const QNetworkReply* reply) { return reply->property(kExceededProperty).toBool(); }

bool endedWell(const QNetworkReply* reply) {
    if (!reply->isFinished() || !reply->isOpen() || exceededLimit(reply)) return false;
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError) return true;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status <= 0 || (status >= 200 && status <= 299)) return false;
    // An error answer's own code (content, protocol and server errors start at 200); a failure of the transport
    // or of the body's decoding is not one.
    return int(error) >= 200 && error != QNetworkReply::ProtocolFailure && error != QNetworkReply::ContentReSendError;
}

QString clippedMessage(const QString& text) {
    if (text.size() <= kMaxBodyMessageChars) return text;
    qsizetype keep = kMaxBodyMessageChars;
    if (text.at(keep - 1).isHighSurrogate()) --keep; // never half a character
    return text.left(keep) + QChar(0x2026);
}

QNetworkReply* sendOnce(QNetworkRequest request, const QByteArray& verb, const QByteArray& body) {
    // A request without a body would have nothing to rewind, so it too carries one: empty, with its length 0.
    request.setHeader(QNetworkRequest::ContentLengthHeader, qint64(body.size()));
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new OneShotBody(body);
    QNetworkReply* reply = manager().sendCustomRequest(request, verb, device);
    device->setParent(reply);
    return reply;
}
QCoro::Task<bool> finishWithin(QNetworkReply* reply, int ms) {
    // deleteLater: the abort below finishes the reply, and so resumes the waiting coroutine, from inside the
    // timer's own signal.
    std::unique_ptr<ClockTimer, DeleteLater> timer(Clock::current().createTimer(nullptr));
    bool timedOut = false;
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &ClockTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer->start(ms);
    co_await reply;
    timer->stop();
    QObject::disconnect(timer.get(), nullptr, reply, nullptr);
    co_return timedOut;
}
} // namespace network

#include "Network.moc"
