#pragma once
// A real HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests, benchmarks and the devserver.
// It records every request in arrival order and answers from routes, queued scripted answers or a fallback
// handler. Answers may be delayed, the connection dropped, or a text/event-stream kept open for pushed events.
#include "core/Json.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace testing_support {

struct RecordedRequest {
    QByteArray method;                               // "GET", "POST", ...
    QString path;                                    // decoded path, without the query (full: "/api/app/v1/...")
    QString rawPath;                                 // the path as sent, still percent-encoded
    QString apiPath;                                 // path relative to "/api/app/v1" ("/auth/me"), else path
    QString query;                                   // raw query text, without '?'
    QList<QPair<QByteArray, QByteArray>> headers;    // in arrival order, names as sent
    QByteArray body;

    [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const; // case-insensitive
    [[nodiscard]] bool hasHeader(const QByteArray& name) const { return header(name).has_value(); }
    [[nodiscard]] Json json() const;                 // body parsed, null when empty or not JSON
    [[nodiscard]] QString queryItem(const QString& key) const;
};

struct ScriptedResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;          // answer after this long
    bool drop = false;        // close the connection without answering
    bool stream = false;      // keep a text/event-stream open (see pushEvent)
    bool held = false;        // answered only when the test lets it go (see releaseHeld)
    QList<QPair<QByteArray, QByteArray>> headers;
    // A body of this many bytes of 'x', made as it goes out: a piece at a time, each once the client has taken in
    // the one before, so a client that stops reading stops the server too. Declared by Content-Length, or chunked.
    // -1: `body` as given (in one chunk when `chunked`).
    qint64 generatedBytes = -1;
    bool chunked = false;
    // Declares `body` whole (by Content-Length), writes only its first cutAfter bytes and closes the connection:
    // an answer cut off mid-body. -1: the whole body.
    qsizetype cutAfter = -1;

    static ScriptedResponse json(int status, const Json& body);
    static ScriptedResponse text(int status, const QByteArray& body);
    static ScriptedResponse empty(int status = 204);
    // Note: QNetworkAccessManager resends a request once when its connection closes without an answer (GET always,
    // other methods when the connection was reused); the resend arrives as a new request and takes the next answer.
    // To make a client call fail, route the drop rather than enqueue it once.
    static ScriptedResponse dropped();
    static ScriptedResponse eventStream();
    static ScriptedResponse generated(int status, qint64 bytes, bool chunked);
};

class TestServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

    explicit TestServer(QObject* parent = nullptr);
    ~TestServer() override;

    // Listens on 127.0.0.1:port (0: any free port). Returns false when it cannot.
    bool start(quint16 port = 0);
    void stop();
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString origin() const;      // "http://127.0.0.1:<port>"
    [[nodiscard]] QString apiBase() const;     // origin() + "/api/app/v1"

    // Answer lookup, first match wins: a queued answer for (method, path), then a route, then the fallback,
    // then 404 {"message":"Not found"}. Paths are matched against the part after "/api/app/v1" when the
    // request is below it, else the full path (the full path also matches). A path matches in its decoded form or
    // as sent ("/todos/a%2Fb"). A pattern may end in "*" to match a prefix. Exact routes win over prefix routes,
    // longer prefixes over shorter; routing the same method and pattern again replaces the earlier route.
    // Requests on one connection are answered in order; a delayed answer holds only its own connection.
    void enqueue(const QByteArray& method, const QString& path, const ScriptedResponse& response);
    void route(const QByteArray& method, const QString& pattern, Handler handler);
    void route(const QByteArray& method, const QString& pattern, const ScriptedResponse& response);
    void setFallback(Handler handler);
    // Wraps every answer (queued, routed or the fallback): the wrapper answers a request, calling next() for the
    // answer the server would give without it.
    using Wrapper = std::function<ScriptedResponse(const RecordedRequest&, const std::function<ScriptedResponse()>& next)>;
    void setAnswerWrapper(Wrapper wrapper);
    // The wrapper installed now (empty when none), so another can be laid around it.
    [[nodiscard]] Wrapper answerWrapper() const;

    [[nodiscard]] QList<RecordedRequest> requests() const;
    [[nodiscard]] QList<RecordedRequest> requestsTo(const QString& path) const; // API-relative path
    [[nodiscard]] int requestCount() const;
    void clearRequests();

    // Processes events until every request that arrived has been answered (a stream counts once it is open), the
    // app has no request to this server still running (sent or not, answer taken in or not; its event streams
    // aside) and no new one has arrived for quietMs, as a client that sends follow-up requests on later turns of
    // the event loop needs. False when that does not happen within timeoutMs.
    bool waitIdle(int quietMs = 50, int timeoutMs = 5000);

    // Answers with held = true, still held back, and letting them go (each after its delay, if it has one).
    [[nodiscard]] int heldCount(const QString& path = {}) const;
    void releaseHeld(const QString& path = {});

    // Streams opened by answers with stream = true.
    [[nodiscard]] int openStreamCount(const QString& path = {}) const;
    void pushEvent(const QByteArray& rawChunk, const QString& path = {}); // written as-is to every open stream
    void closeStreams(const QString& path = {});

    // Bytes of generated bodies written into connections so far (what the client took in, give or take the
    // system's socket buffers and one piece).
    [[nodiscard]] qint64 generatedBytesWritten() const;
    // Generated bodies still going out: neither written to their end nor left by the client.
    [[nodiscard]] int generatingCount() const;

Q_SIGNALS:
    void requestReceived(const testing_support::RecordedRequest& request);
    // After the answer has been written (or the connection dropped, or the client went away before a delayed
    // answer: status 0; a stream: when it opens).
    void requestAnswered(const testing_support::RecordedRequest& request, int status);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int _received = 0;
    int _answered = 0;
};

} // namespace testing_support
