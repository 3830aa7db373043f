/*
 * Serves scripted HTTP answers on the loopback interface and records the requests it can parse.
 * Bytes gather in a connection's buffer, parseRequest takes whole requests off the front, process
 * records and announces them, answerFor picks an answer, and answer holds, delays or delivers it.
 * The busy flag keeps a connection to one answer at a time, so pipelined requests are answered in
 * order. It all runs on the event loop, so a test has to process events for the server to make
 * progress, and the received and answered signals feed the counters that waitIdle compares.
 */
#include "TestServer.h"

// Built on QTcpServer with a small HTTP/1.1 reader of its own rather than on Qt HttpServer 6.4: that version keeps
// request headers in a hash (their order is lost), and the tests here need the headers exactly in arrival order,
// connections dropped without a byte of answer, and answers held back per connection.

#include "TaskRunner.h"

#include "core/Network.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkReply>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <exception>

namespace testing_support {

namespace {

const QString kApiPrefix = QStringLiteral("/api/app/v1");
// Limit for a head whose end has not arrived, 1048576 bytes; beyond it the request is refused
// rather than buffered further.
constexpr qsizetype kMaxHeadBytes = 1 << 20;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Answers with these statuses end with their head, so deliver gives them neither a body nor a type
// or length.
bool hasNoBody(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

bool patternMatches(const QString& pattern, const QString& path) {
    if (pattern.endsWith(QLatin1Char('*'))) return path.startsWith(QStringView(pattern).chopped(1));
    return path == pattern;
}

QString relativeToApi(const QString& path) {
    if (path == kApiPrefix) return QStringLiteral("/");
    if (path.startsWith(kApiPrefix + QLatin1Char('/'))) return path.mid(kApiPrefix.size());
    return path;
}

// Every form a test may name a request's path by: API-relative or full, decoded or as sent.
bool pathMatches(const QString& pattern, const RecordedRequest& request) {
    if (pattern.isEmpty()) return true;
    return patternMatches(pattern, request.apiPath) || patternMatches(pattern, request.path) ||
           patternMatches(pattern, relativeToApi(request.rawPath)) || patternMatches(pattern, request.rawPath);
}

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Frames data as one HTTP chunk with its size in hex: 26 bytes go out as 1a, CRLF, the data, CRLF.
// Empty data would give the zero-size chunk that ends a body, so callers keep it out.
QByteArray chunk(const QByteArray& data) {
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

// One client connection: bytes not yet read into a request, and whether an answer is still owed on it.
class Connection : public QObject {
public:
    // A child of its socket, so deleting the socket deletes the connection too; code that may
    // outlive it holds a QPointer.
    explicit Connection(QTcpSocket* socket) : QObject(socket), socket(socket) {}
    QTcpSocket* socket;
    QByteArray buffer;
    bool busy = false;      // an answer is pending (delayed) or a stream is open: later requests wait their turn
    // Set once the server has decided to end the connection: usable() then refuses it even while
    // the socket is still flushing.
    bool closing = false;
    // Limits 100 Continue to one per request while a body arrives over several reads; cleared when
    // the request is complete.
    bool continueSent = false;
    // A generated body still going out: what is left of it, and how it is framed.
    qint64 generatedLeft = -1;
    bool generatedChunked = false;
    bool generatedKeepAlive = true;
};

struct ParsedRequest {
    RecordedRequest request;
    bool keepAlive = true;
};

// NeedMore leaves the unfinished request in the buffer for the next read; Bad makes process answer
// 400 and close.
enum class ParseStatus { NeedMore, Bad, Done };

// Reads one request from the front of the buffer when it is complete, and removes its bytes.
ParseStatus parseRequest(Connection& conn, ParsedRequest& out) {
    QByteArray& buffer = conn.buffer;
    // Blank lines ahead of a request line are skipped, a leniency HTTP/1.1 recommends to servers.
    qsizetype start = 0;
    while (buffer.size() >= start + 2 && buffer[start] == '\r' && buffer[start + 1] == '\n') start += 2;
    if (start > 0) buffer.remove(0, start);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return buffer.size() > kMaxHeadBytes ? ParseStatus::Bad : ParseStatus::NeedMore;

    // Split at LF, so each header line still ends in a CR, which is cut off in the loop below.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) return ParseStatus::Bad;
    RecordedRequest& request = out.request;
    // Upper case here as in enqueue and route, so methods can be compared byte for byte.
    request.method = requestLine[0].toUpper();
    const bool http10 = requestLine[2] == "HTTP/1.0";

    QByteArray target = requestLine[1];
    if (!target.startsWith('/')) { // absolute form: keep the path and query only
        const qsizetype scheme = target.indexOf("://");
        const qsizetype slash = scheme < 0 ? -1 : target.indexOf('/', scheme + 3);
        if (slash < 0) return ParseStatus::Bad;
        target = target.mid(slash);
    }
    if (const qsizetype hash = target.indexOf('#'); hash >= 0) target.truncate(hash);
    const qsizetype question = target.indexOf('?');
    request.rawPath = QString::fromUtf8(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    request.path = QUrl::fromPercentEncoding(request.rawPath.toUtf8());
    request.apiPath = relativeToApi(request.path);

    qint64 contentLength = 0;
    bool chunked = false;
    bool expectContinue = false;
    out.keepAlive = !http10;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        if (line.isEmpty()) continue;
        const qsizetype colon = line.indexOf(':');
        // A missing colon (-1) and an empty name (0) are both refused.
        if (colon <= 0) return ParseStatus::Bad;
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.emplaceBack(name, value);
        if (sameName(name, "Content-Length")) {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok || contentLength < 0) return ParseStatus::Bad;
        } else if (sameName(name, "Transfer-Encoding")) {
            chunked = value.toLower().contains("chunked");
        } else if (sameName(name, "Connection")) {
            const QByteArray v = value.toLower();
            if (v.contains("close")) out.keepAlive = false;
            else if (v.contains("keep-alive")) out.keepAlive = true;
        } else if (sameName(name, "Expect")) {
            expectContinue = value.toLower() == "100-continue";
        }
    }

    const qsizetype bodyStart = headEnd + 4;
    // Stays 0 until the whole request has arrived; a complete one spans at least its head, so 0
    // cannot mean success.
    qsizetype consumed = 0;
    // Chunked framing wins over a Content-Length, whichever header came first.
    if (chunked) {
        QByteArray body;
        qsizetype pos = bodyStart;
        // Decoding starts again at the first chunk on each read, since no partial state is kept
        // and bytes leave the buffer only with a complete request.
        for (;;) {
            const qsizetype lineEnd = buffer.indexOf("\r\n", pos);
            if (lineEnd < 0) break;
            QByteArray sizeText = buffer.mid(pos, lineEnd - pos);
            // Chunk extensions are ignored: "1a;x=y" is read as 1a, which is 26 bytes.
            if (const qsizetype ext = sizeText.indexOf(';'); ext >= 0) sizeText.truncate(ext);
            bool ok = false;
            const qint64 size = sizeText.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) return ParseStatus::Bad;
            if (size == 0) { // last chunk, then optional trailers up to an empty line
                // The search starts at the size line's own CRLF, so a body without trailers
                // matches at once, while trailers move the match to the empty line after them.
                const qsizetype end = buffer.indexOf("\r\n\r\n", lineEnd);
                if (end < 0) break;
                consumed = end + 4;
                request.body = body;
                break;
            }
            // The first 2 is the CRLF of the size line, the second the one after the data; all of
            // it must be there before pos moves on.
            if (buffer.size() < lineEnd + 2 + size + 2) break;
            body += buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    } else if (buffer.size() >= bodyStart + contentLength) {
        request.body = buffer.mid(bodyStart, contentLength);
        consumed = bodyStart + contentLength;
    }

    if (consumed == 0) {
        // A client that sent Expect may hold its body back until this goes out. If the body came
        // along with the head, the request is complete and this is not reached.
        if (expectContinue && !conn.continueSent) {
            conn.continueSent = true;
            conn.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        // The next read parses the head anew, so the caller is not left with a half-filled
        // request.
        request = RecordedRequest{};
        return ParseStatus::NeedMore;
    }
    conn.continueSent = false;
    buffer.remove(0, consumed);
    return ParseStatus::Done;
}

} // namespace

// ---- RecordedRequest ----

std::optional<QByteArray> RecordedRequest::header(const QByteArray& name) const {
    // The first header of that name in arrival order wins; nullopt tells a missing header from an
    // empty one.
    for (const auto& [key, value] : headers)
        if (sameName(key, name)) return value;
    return std::nullopt;
}

Json RecordedRequest::json() const {
    // An empty body and one that does not parse both give a default Json, so look at body to tell
    // them apart.
    if (body.isEmpty()) return Json();
    return json::parse(body).value_or(Json());
}

QString RecordedRequest::queryItem(const QString& key) const {
    // A missing key and a key without a value both give an empty string. QUrlQuery decodes percent
    // escapes but leaves a + as it is.
    return QUrlQuery(query).queryItemValue(key, QUrl::FullyDecoded);
}

// ---- ScriptedResponse ----

ScriptedResponse ScriptedResponse::json(int status, const Json& body) {
    ScriptedResponse r;
    r.status = status;
    r.body = json::dumpBytes(body);
    return r;
}

ScriptedResponse ScriptedResponse::text(int status, const QByteArray& body) {
    ScriptedResponse r;
    r.status = status;
    r.body = body;
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

ScriptedResponse ScriptedResponse::empty(int status) {
    ScriptedResponse r;
    r.status = status;
    // With no type set, deliver sends no Content-Type header.
    r.contentType.clear();
    return r;
}

ScriptedResponse ScriptedResponse::dropped() {
    ScriptedResponse r;
    // Status and body are not used: deliver aborts the connection before a byte is written and
    // reports status 0.
    r.drop = true;
    return r;
}

// Describes a body by its length alone, so a large answer is not built in memory; pump makes the
// bytes as the socket takes them. Zero is a valid length here, as only negative values mean no
// generated body.
ScriptedResponse ScriptedResponse::generated(int status, qint64 bytes, bool chunked) {
    ScriptedResponse r;
    r.status = status;
    r.generatedBytes = bytes;
    r.chunked = chunked;
    r.contentType = "text/plain";
    return r;
}

// A body set on the result goes out as the stream's first chunk.
ScriptedResponse ScriptedResponse::eventStream() {
    ScriptedResponse r;
    r.stream = true;
    r.contentType = "text/event-stream";
    return r;
}

// ---- TestServer ----

struct TestServer::Impl {
    struct Queued {
        QByteArray method;
        QString path;
        ScriptedResponse response;
    };
    struct Route {
        QByteArray method;
        QString pattern;
        Handler handler;
    };
    // An answer whose head is out and whose body is still open. The request is kept so that later
    // calls can pick streams by path, and keepAlive decides what happens to the connection at the
    // close.
    struct Stream {
        QPointer<Connection> conn;
        RecordedRequest request;
        bool keepAlive = true;
    };

    TestServer* q;
    std::unique_ptr<QTcpServer> server;
    QList<QPointer<Connection>> connections;
    QList<Queued> queue;
    QList<Route> routes;
    Handler fallback;
    Wrapper wrapper;
    QList<RecordedRequest> requests;
    QList<Stream> streams;
    // Holds copies of the request and the answer, since both outlive the process call they came
    // from.
    struct Held {
        QPointer<Connection> conn;
        ParsedRequest parsed;
        ScriptedResponse response;
    };
    QList<Held> held;
    // Counts filler bytes only, without heads or chunk framing, summed over all connections; stop
    // does not reset it.
    qint64 generatedWritten = 0;

    explicit Impl(TestServer* owner) : q(owner) {}

    void accept() {
        // Takes every waiting socket, as more than one may be pending when this runs.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            // Turns off Nagle's algorithm, so small writes such as single events go out without
            // waiting for more data.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto* conn = new Connection(socket);
            connections.append(conn);
            QObject::connect(socket, &QTcpSocket::readyRead, conn, [this, conn] {
                conn->buffer += conn->socket->readAll();
                process(conn);
            });
            QObject::connect(socket, &QTcpSocket::disconnected, conn, [this, conn] { forget(conn); });
            // Drives generated bodies piece by piece; for other answers pump returns at once
            // because generatedLeft is -1.
            QObject::connect(socket, &QTcpSocket::bytesWritten, conn, [this, conn] { pump(conn); });
        }
    }

    // Runs inside a signal of the socket, so the deletion is deferred, and disconnecting first
    // keeps later signals away from a connection already off the lists. Its held answers stay
    // listed until releaseHeld, which reports them with status 0.
    void forget(Connection* conn) {
        streams.removeIf([conn](const Stream& s) { return s.conn == conn || s.conn.isNull(); });
        connections.removeIf([conn](const QPointer<Connection>& c) { return c == conn || c.isNull(); });
        QObject::disconnect(conn->socket, nullptr, conn, nullptr);
        conn->socket->deleteLater();
    }

    // The null test has to come first: the QPointer is null once the socket has been deleted along
    // with its connection.
    static bool usable(const QPointer<Connection>& conn) {
        return conn && !conn->closing && conn->socket->state() == QAbstractSocket::ConnectedState;
    }

    // Answers the requests waiting in the connection's buffer, one at a time, in order.
    void process(QPointer<Connection> conn) {
        // Checked afresh each round, since an answer may have closed the connection or left it
        // busy with a stream or generated body.
        while (usable(conn) && !conn->busy) {
            ParsedRequest parsed;
            const ParseStatus status = parseRequest(*conn, parsed);
            if (status == ParseStatus::NeedMore) return;
            if (status == ParseStatus::Bad) {
                // After bad input the start of the next request is unknown, so the connection
                // ends. Such input is neither recorded nor announced, so waitIdle does not count
                // it.
                conn->closing = true;
                conn->socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                conn->socket->disconnectFromHost();
                return;
            }
            // Recorded and announced before an answer is chosen, so a handler already finds its
            // own request in requests().
            requests.append(parsed.request);
            Q_EMIT q->requestReceived(parsed.request);
            const ScriptedResponse response = answerWrapped(parsed.request);
            // The handler may have stopped the server or run the event loop, during which the
            // client can leave.
            if (!usable(conn)) return;
            if (!answer(conn, parsed, response)) return;
        }
    }

    // Answers a request taken off its connection: at once, after its delay, or once it is let go. False while the
    // connection waits on it.
    bool answer(const QPointer<Connection>& conn, const ParsedRequest& parsed, const ScriptedResponse& response) {
        // Tested before the delay, so an answer with both starts its delay only when it is let go.
        if (response.held) {
            conn->busy = true;
            held.append({conn, parsed, response});
            return false;
        }
        if (response.delayMs > 0) {
            conn->busy = true;
            // Timed on the server, not the connection: a client that gave up meanwhile still ends the
            // request (as unanswered), so waitIdle() does not wait for an answer that can never be written.
            QTimer::singleShot(response.delayMs, q, [this, conn, parsed, response] {
                if (!usable(conn)) {
                    Q_EMIT q->requestAnswered(parsed.request, 0);
                    return;
                }
                // Cleared before deliver, which sets it again for a stream or a generated body;
                // process then sees the right state.
                conn->busy = false;
                deliver(conn, parsed, response);
                process(conn);
            });
            return false;
        }
        deliver(conn, parsed, response);
        // Also true when deliver has opened a stream; the loop in process then stops on busy.
        return true;
    }

    ScriptedResponse answerWrapped(const RecordedRequest& request) {
        if (!wrapper) return answerFor(request);
        // A copy, so the wrapper may replace itself while it runs. A queued answer is used up only
        // if the wrapper calls the function it is given.
        const Wrapper w = wrapper;
        try {
            return w(request, [this, &request] { return answerFor(request); });
        } catch (const std::exception& e) {
            return ScriptedResponse::json(500, Json{{"message", std::string("Test server wrapper failed: ") + e.what()}});
        }
    }

    // Candidates in order: the first matching queued answer, which is used up; a route without *;
    // the longest matching prefix route; the fallback; a 404.
    ScriptedResponse answerFor(const RecordedRequest& request) {
        for (qsizetype i = 0; i < queue.size(); ++i) {
            if (queue[i].method == request.method && pathMatches(queue[i].path, request))
                return queue.takeAt(i).response;
        }
        // Points into routes, so it is good only until that list changes; call copies the handler
        // before running it.
        const Route* best = nullptr;
        for (const Route& r : routes) {
            if (r.method != request.method || !pathMatches(r.pattern, request)) continue;
            const bool prefix = r.pattern.endsWith(QLatin1Char('*'));
            if (!prefix) {
                best = &r;
                break;
            }
            if (!best || r.pattern.size() > best->pattern.size()) best = &r;
        }
        if (best) return call(best->handler, request);
        if (fallback) return call(fallback, request);
        return ScriptedResponse::json(404, Json{{"message", "Not found"}});
    }

    static ScriptedResponse call(const Handler& handler, const RecordedRequest& request) {
        // A copy: the handler may replace its own route while it runs.
        const Handler h = handler;
        // Exceptions must not travel through Qt's signal delivery, so they become a 500 that the
        // client under test receives.
        try {
            return h(request);
        } catch (const std::exception& e) {
            return ScriptedResponse::json(500, Json{{"message", std::string("Test server handler failed: ") + e.what()}});
        } catch (...) {
            return ScriptedResponse::json(500, Json{{"message", "Test server handler failed"}});
        }
    }

    static QByteArray head(int status, const ScriptedResponse& response,
                           QList<QPair<QByteArray, QByteArray>> defaults) {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        // Scripted headers replace defaults of the same name; the body framing stays ours.
        defaults.removeIf([&](const QPair<QByteArray, QByteArray>& d) {
            if (sameName(d.first, "Content-Length") || sameName(d.first, "Transfer-Encoding")) return false;
            for (const auto& h : response.headers)
                if (sameName(h.first, d.first)) return true;
            return false;
        });
        for (const auto& [name, value] : defaults) out += name + ": " + value + "\r\n";
        for (const auto& [name, value] : response.headers) {
            // Dropped even when the defaults carry no framing, as for a 204: a scripted length
            // that differs from the bytes sent would put the client out of step.
            if (sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding")) continue;
            out += name + ": " + value + "\r\n";
        }
        out += "\r\n";
        return out;
    }

    void deliver(const QPointer<Connection>& conn, const ParsedRequest& parsed, const ScriptedResponse& response) {
        if (!usable(conn)) return;
        const RecordedRequest& request = parsed.request;
        if (response.drop) {
            // Set before abort, which can emit disconnected at once and so run forget inside this
            // call.
            conn->closing = true;
            conn->socket->abort();
            Q_EMIT q->requestAnswered(request, 0);
            return;
        }
        if (response.stream) {
            QList<QPair<QByteArray, QByteArray>> defaults;
            if (!response.contentType.isEmpty()) defaults.emplaceBack("Content-Type", response.contentType);
            defaults.emplaceBack("Cache-Control", "no-cache");
            defaults.emplaceBack("Transfer-Encoding", "chunked");
            defaults.emplaceBack("Connection", parsed.keepAlive ? "keep-alive" : "close");
            QByteArray out = head(response.status, response, defaults);
            if (!response.body.isEmpty()) out += chunk(response.body);
            conn->socket->write(out);
            // Stays busy until closeStreams, because another answer would land in the middle of
            // the open chunked body.
            conn->busy = true;
            streams.append({conn, request, parsed.keepAlive});
            // The head counts as the answer; otherwise one open stream would keep waitIdle from
            // succeeding.
            Q_EMIT q->requestAnswered(request, response.status);
            return;
        }
        if (response.generatedBytes >= 0) {
            QList<QPair<QByteArray, QByteArray>> defaults;
            if (!response.contentType.isEmpty()) defaults.emplaceBack("Content-Type", response.contentType);
            if (response.chunked) defaults.emplaceBack("Transfer-Encoding", "chunked");
            else defaults.emplaceBack("Content-Length", QByteArray::number(response.generatedBytes));
            defaults.emplaceBack("Connection", parsed.keepAlive ? "keep-alive" : "close");
            conn->socket->write(head(response.status, response, defaults));
            conn->busy = true;
            conn->generatedLeft = response.generatedBytes;
            conn->generatedChunked = response.chunked;
            conn->generatedKeepAlive = parsed.keepAlive;
            // Reported once the head is written, while the body is still to come; generatingCount
            // tells whether one is going out.
            Q_EMIT q->requestAnswered(request, response.status);
            // Does nothing while the head still waits in the socket; bytesWritten then calls pump
            // again.
            pump(conn);
            return;
        }
        const bool noBody = hasNoBody(response.status);
        QList<QPair<QByteArray, QByteArray>> defaults;
        const bool chunked = response.chunked && !noBody;
        if (!noBody) {
            if (!response.contentType.isEmpty()) defaults.emplaceBack("Content-Type", response.contentType);
            // The length is that of the full body even when less is sent: 100 bytes with cutAfter
            // 40 announce 100, send 40 and close, which the client sees as a broken transfer. A
            // HEAD answer likewise states the length without the body.
            if (chunked) defaults.emplaceBack("Transfer-Encoding", "chunked");
            else defaults.emplaceBack("Content-Length", QByteArray::number(response.body.size()));
        }
        defaults.emplaceBack("Connection", parsed.keepAlive ? "keep-alive" : "close");
        QByteArray out = head(response.status, response, defaults);
        // An empty body goes straight to the closing chunk, as framing it would end the body
        // twice.
        if (chunked) out += (response.body.isEmpty() ? QByteArray() : chunk(response.body)) + "0\r\n\r\n";
        else if (!noBody && request.method != "HEAD")
            out += response.cutAfter >= 0 ? response.body.left(response.cutAfter) : response.body;
        conn->socket->write(out);
        // A cut body can only end with the connection, since the client still expects the rest.
        // disconnectFromHost writes out pending bytes before it closes.
        if (!parsed.keepAlive || response.cutAfter >= 0) {
            conn->closing = true;
            conn->socket->disconnectFromHost();
        }
        Q_EMIT q->requestAnswered(request, response.status);
    }

    // The next piece of a generated body, once the system has taken the one before.
    void pump(const QPointer<Connection>& conn) {
        // Waiting for an empty write queue keeps at most one piece per connection in memory, so a
        // slow reader holds the body back.
        if (!usable(conn) || !conn->busy || conn->generatedLeft < 0 || conn->socket->bytesToWrite() > 0) return;
        if (conn->generatedLeft == 0) {
            // Set before the closing chunk is written, so the bytesWritten that follows cannot
            // finish the body a second time.
            conn->generatedLeft = -1;
            if (conn->generatedChunked) conn->socket->write("0\r\n\r\n");
            conn->busy = false;
            if (!conn->generatedKeepAlive) {
                conn->closing = true;
                conn->socket->disconnectFromHost();
                return;
            }
            process(conn);
            return;
        }
        constexpr qint64 kPiece = 64 * 1024;
        // The last piece may be shorter: 150000 bytes go out as 65536, 65536 and 18928.
        const QByteArray piece(qMin(kPiece, conn->generatedLeft), 'x');
        conn->generatedLeft -= piece.size();
        generatedWritten += piece.size();
        conn->socket->write(conn->generatedChunked ? chunk(piece) : piece);
    }

    void releaseHeld(const QString& path) {
        // Matches leave the list before the first is answered, because answering can run handlers
        // that hold further requests or call releaseHeld again.
        QList<Held> going;
        for (qsizetype i = 0; i < held.size();) {
            if (pathMatches(path, held[i].parsed.request)) going.append(held.takeAt(i));
            else ++i;
        }
        for (Held& h : going) {
            if (!usable(h.conn)) {
                Q_EMIT q->requestAnswered(h.parsed.request, 0);
                continue;
            }
            h.conn->busy = false;
            // Otherwise answer would put it straight back on the list. A delay still applies from
            // here on.
            h.response.held = false;
            // Then the requests that arrived behind it on its connection.
            if (answer(h.conn, h.parsed, h.response)) process(h.conn);
        }
    }

    void closeStreams(const QString& path) {
        // Resumed only after the loop: process may open new streams, and appending to the list
        // would invalidate the reference in use.
        QList<QPointer<Connection>> resumed;
        for (qsizetype i = 0; i < streams.size();) {
            Stream& s = streams[i];
            if (!pathMatches(path, s.request)) {
                ++i;
                continue;
            }
            if (usable(s.conn)) {
                // The zero-size chunk ends the body properly, so the client sees a finished answer
                // and the connection can be used again.
                s.conn->socket->write("0\r\n\r\n");
                s.conn->busy = false;
                if (s.keepAlive) {
                    resumed.append(s.conn);
                } else {
                    s.conn->closing = true;
                    s.conn->socket->disconnectFromHost();
                }
            }
            streams.removeAt(i);
        }
        // Requests that arrived behind a stream on its connection are answered now.
        for (const QPointer<Connection>& conn : resumed) process(conn);
    }

    // Routes, queued answers and recorded requests stay, so a server started again goes on with
    // the same script.
    void stop() {
        if (server) server->close();
        streams.clear();
        held.clear();
        // Iterates over a copy, with each socket's signals disconnected before its abort, so
        // forget cannot change the list under the loop.
        const auto open = connections;
        connections.clear();
        for (const QPointer<Connection>& conn : open) {
            if (!conn) continue;
            QObject::disconnect(conn->socket, nullptr, conn, nullptr);
            conn->closing = true;
            conn->socket->abort();
            // Deferred, since stop may be called from a handler that one of these sockets' signals
            // set off.
            conn->socket->deleteLater();
        }
    }
};

TestServer::TestServer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>(this)) {
    // Connected in the constructor, ahead of a test's own slots, so the counters are already up to
    // date when those run.
    connect(this, &TestServer::requestReceived, this, [this] { ++_received; });
    connect(this, &TestServer::requestAnswered, this, [this] { ++_answered; });
}

namespace {
// The app's requests to this server still running, but event streams (they stay open by design). The server alone
// cannot tell them: the transport may not have sent a request yet, and an answer written here may not have been
// taken in, however long a quiet spell lasts on a loaded machine.
bool appRequestsRunning(quint16 port) {
    // QNetworkAccessManager makes itself the parent of its replies, which is why they can be found
    // here.
    const auto replies = network::manager().findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly);
    return std::any_of(replies.begin(), replies.end(), [port](const QNetworkReply* r) {
        return r->isRunning() && r->url().port() == port && r->request().rawHeader("Accept") != "text/event-stream";
    });
}
} // namespace

// True once nothing is running and no request has arrived for quietMs; a request during the quiet
// spell starts the wait again. The timeout is checked between rounds, so a call can overrun it by
// about one quiet spell.
bool TestServer::waitIdle(int quietMs, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    const quint16 listening = port();
    while (!deadline.hasExpired()) {
        const auto idle = [this, listening] { return _answered >= _received && !appRequestsRunning(listening); };
        if (!waitUntil(idle, int(qMax<qint64>(0, deadline.remainingTime()))))
            return false;
        const int seen = _received;
        QDeadlineTimer quiet(quietMs);
        while (!quiet.hasExpired() && _received == seen)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked again because the app may have started a request that has not reached the server
        // yet.
        if (_received == seen && idle()) return true;
    }
    return false;
}

TestServer::~TestServer() {
    // Comes before the reset because it works on sockets that the server owns as children.
    d->stop();
    d->server.reset(); // deletes the sockets it still owns
}

bool TestServer::start(quint16 port) {
    // A server already running is stopped first, which drops its connections and frees its port.
    stop();
    d->server = std::make_unique<QTcpServer>();
    QObject::connect(d->server.get(), &QTcpServer::newConnection, this, [this] { d->accept(); });
    // Port 0 lets the system choose a free port, which port() then reports.
    if (!d->server->listen(QHostAddress::LocalHost, port)) {
        d->server.reset();
        return false;
    }
    return true;
}

void TestServer::stop() { d->stop(); }

quint16 TestServer::port() const { return d->server && d->server->isListening() ? d->server->serverPort() : 0; }

// Ask after start: without a listening server the port in it is 0.
QString TestServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString TestServer::apiBase() const { return origin() + kApiPrefix; }

void TestServer::enqueue(const QByteArray& method, const QString& path, const ScriptedResponse& response) {
    d->queue.append({method.toUpper(), path, response});
}

void TestServer::route(const QByteArray& method, const QString& pattern, Handler handler) {
    const QByteArray m = method.toUpper();
    // Registering the same method and pattern again replaces the handler in place; a second entry
    // would lose to the first in answerFor.
    for (Impl::Route& r : d->routes) {
        if (r.method == m && r.pattern == pattern) {
            r.handler = std::move(handler);
            return;
        }
    }
    d->routes.append({m, pattern, std::move(handler)});
}

void TestServer::route(const QByteArray& method, const QString& pattern, const ScriptedResponse& response) {
    // The answer is captured by value, so each request gets a copy of its own.
    route(method, pattern, [response](const RecordedRequest&) { return response; });
}

void TestServer::setFallback(Handler handler) { d->fallback = std::move(handler); }

void TestServer::setAnswerWrapper(Wrapper wrapper) { d->wrapper = std::move(wrapper); }

TestServer::Wrapper TestServer::answerWrapper() const { return d->wrapper; }

// A copy, so a test can go through it while events bring in more requests.
QList<RecordedRequest> TestServer::requests() const { return d->requests; }

QList<RecordedRequest> TestServer::requestsTo(const QString& path) const {
    QList<RecordedRequest> out;
    for (const RecordedRequest& r : d->requests)
        if (pathMatches(path, r)) out.append(r);
    return out;
}

int TestServer::requestCount() const { return int(d->requests.size()); }

// Leaves the counters behind waitIdle alone, as those have to stay in step with each other.
void TestServer::clearRequests() { d->requests.clear(); }

int TestServer::openStreamCount(const QString& path) const {
    int count = 0;
    for (const Impl::Stream& s : d->streams)
        if (Impl::usable(s.conn) && pathMatches(path, s.request)) ++count;
    return count;
}

void TestServer::pushEvent(const QByteArray& rawChunk, const QString& path) {
    if (rawChunk.isEmpty()) return; // an empty chunk would end the stream
    // Only the HTTP framing is added; the line ends and the blank line that finish an event are up
    // to the caller.
    const QByteArray framed = chunk(rawChunk);
    for (const Impl::Stream& s : d->streams)
        if (Impl::usable(s.conn) && pathMatches(path, s.request)) s.conn->socket->write(framed);
}

void TestServer::closeStreams(const QString& path) { d->closeStreams(path); }

qint64 TestServer::generatedBytesWritten() const { return d->generatedWritten; }

// A body whose filler is all written still counts until pump has finished it.
int TestServer::generatingCount() const {
    int count = 0;
    for (const QPointer<Connection>& conn : d->connections)
        if (Impl::usable(conn) && conn->generatedLeft >= 0) ++count;
    return count;
}

// Answers whose client has left are not counted, though they stay listed until releaseHeld or
// stop.
int TestServer::heldCount(const QString& path) const {
    int count = 0;
    for (const Impl::Held& h : d->held)
        if (Impl::usable(h.conn) && pathMatches(path, h.parsed.request)) ++count;
    return count;
}

void TestServer::releaseHeld(const QString& path) { d->releaseHeld(path); }

} // namespace testing_support
