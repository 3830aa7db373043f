/*
 * Accepts connections on a loopback port, collects each one's request head, answers a complete GET
 * with the stored page and emits its target. A connection stays in _connections only while its
 * head is being read, and leaves through drop() or answer(). Both look the socket up first and
 * return when it is gone, so late signals do no harm. Sockets are deleted through the event loop
 * because these methods often run inside a signal of the socket or its timer.
 */
#include "platform/LoopbackRedirectListener.h"

#include "core/Clock.h"
#include "core/Log.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

// State of one connection still being read. Erasing it frees neither pointer: drop() and answer()
// arrange the socket's deletion, and the timer goes with the socket as its child.
struct LoopbackRedirectListener::Connection {
    QTcpSocket* socket = nullptr;
    ClockTimer* timer = nullptr;
    QByteArray head;
};

LoopbackRedirectListener::LoopbackRedirectListener(QObject* parent) : QObject(parent) {}

LoopbackRedirectListener::~LoopbackRedirectListener() { close(); }

// Calling it again while listening returns true and keeps the port. After close() the same server
// object is reused, but the system may choose another port.
bool LoopbackRedirectListener::listen() {
    if (!_server) {
        _server = new QTcpServer(this);
        connect(_server, &QTcpServer::newConnection, this, &LoopbackRedirectListener::onNewConnection);
    }
    return _server->isListening() || _server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

bool LoopbackRedirectListener::isListening() const { return _server && _server->isListening(); }

quint16 LoopbackRedirectListener::port() const { return _server ? _server->serverPort() : 0; }

void LoopbackRedirectListener::close() {
    if (_server) _server->close();
    while (!_connections.empty()) drop(_connections.back()->socket);
}

qint64 LoopbackRedirectListener::bufferedBytes() const {
    qint64 total = 0;
    for (const auto& c : _connections) total += c->head.size() + c->socket->bytesAvailable();
    return total;
}

int LoopbackRedirectListener::pendingConnections() const { return int(_connections.size()); }

// One signal may stand for several waiting connections, so the queue is drained. With 64 being
// read, the oldest is dropped, leaving 63 before the new one is added.
void LoopbackRedirectListener::onNewConnection() {
    while (QTcpSocket* socket = _server->nextPendingConnection()) {
        // The socket itself takes in no more than the head may hold, so a sender that never stops fills the
        // system's buffers and then waits, instead of growing ours.
        socket->setReadBufferSize(kMaxRequestHeadBytes);
        // The oldest connection still being read goes first: the newest is the likeliest to be the browser.
        while (_connections.size() >= size_t(kMaxConnections)) drop(_connections.front()->socket);
        auto c = std::make_unique<Connection>();
        c->socket = socket;
        c->timer = Clock::current().createTimer(socket);
        c->timer->setSingleShot(true);
        connect(c->timer, &ClockTimer::timeout, this, [this, socket] { drop(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // Started once and not restarted by incoming data, so the limit covers the whole head and
        // a slow trickle of bytes does not extend it.
        c->timer->start(kRequestTimeoutMs);
        _connections.push_back(std::move(c));
        // Bytes may have arrived before readyRead was connected. This must follow the push_back,
        // as onReadable ignores sockets that are not in the list.
        onReadable(socket);
    }
}

void LoopbackRedirectListener::onReadable(QTcpSocket* socket) {
    const auto it = std::find_if(_connections.begin(), _connections.end(),
                                 [socket](const auto& c) { return c->socket == socket; });
    if (it == _connections.end()) return;
    QByteArray& head = (*it)->head;
    // Reads no more than the room left: with 16000 bytes held, at most 384 more.
    head += socket->read(kMaxRequestHeadBytes - head.size());
    // Searches everything collected so far, since the blank line may be split between two reads.
    // Bare line feeds are accepted too.
    qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) end = head.indexOf("\n\n");
    if (end >= 0) {
        // Needs its own copy, because answer() erases the connection that head refers to.
        const QByteArray complete = head.left(end);
        answer(socket, complete);
        return;
    }
    // The whole head, its closing blank line included, must fit within the bound.
    if (head.size() >= kMaxRequestHeadBytes) {
        // Reached only without a blank line, so a head of exactly 16384 bytes that ends in one is
        // still answered.
        logx::line(lcPlatform(), QStringLiteral("[GoogleSignIn] A request to the redirect listener was too large."));
        drop(socket);
    }
}

// Takes the connection out of those being read; its socket goes once the event loop is back.
void LoopbackRedirectListener::drop(QTcpSocket* socket) {
    const auto it = std::find_if(_connections.begin(), _connections.end(),
                                 [socket](const auto& c) { return c->socket == socket; });
    if (it == _connections.end()) return;
    _connections.erase(it);
    // Comes before abort(), which emits disconnected and would otherwise call back into drop().
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void LoopbackRedirectListener::answer(QTcpSocket* socket, const QByteArray& head) {
    const auto it = std::find_if(_connections.begin(), _connections.end(),
                                 [socket](const auto& c) { return c->socket == socket; });
    if (it == _connections.end()) return;
    (*it)->timer->stop();
    // From here close() no longer finds this socket, so an answer being sent is not cut off.
    _connections.erase(it);
    socket->disconnect(this);

    // "GET <target> HTTP/1.x": nothing else is a redirect.
    const qsizetype lineEnd = head.indexOf('\n');
    const QByteArray requestLine = (lineEnd < 0 ? head : head.left(lineEnd)).trimmed();
    const QList<QByteArray> parts = requestLine.split(' ');
    // Any path passes, so a request for the page's icon is answered and emitted as well; telling
    // the real redirect apart is left to the receiver.
    const bool get = parts.size() == 3 && parts[0] == "GET" && parts[1].startsWith('/') && parts[2].startsWith("HTTP/1.");
    if (!get) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(QByteArrayLiteral("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Length: ") +
                  QByteArray::number(_page.size()) + QByteArrayLiteral("\r\nConnection: close\r\n\r\n") + _page);
    // Connected before the disconnect starts, since that may complete at once.
    // disconnectFromHost() first lets the written page go out.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    // Emitted last, as a receiver may call close() from within it. The target stays
    // percent-encoded, so a "%2F" in the code is not turned into a slash here.
    Q_EMIT requestReceived(QUrl::fromEncoded(parts[1]));
}
