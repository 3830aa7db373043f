#pragma once
// The one-time listener on 127.0.0.1 that the browser comes back to at the end of a sign-in. Any local process
// can reach the port, so each connection is held to a small request head and a short time: a connection whose
// head passes kMaxRequestHeadBytes, or is still incomplete after kRequestTimeoutMs (on the app's Clock), is
// dropped, and never holds up another. At most kMaxConnections are read at once: a further one drops the oldest,
// so a flood of idle connections holds a bounded amount and the browser's own request, sent as it connects,
// still gets through. A complete GET is answered with the page and handed on as its target.
#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <memory>

class QTcpServer;
class QTcpSocket;

class LoopbackRedirectListener : public QObject {
    Q_OBJECT
public:
    // A browser's request head is a few hundred bytes to a few KiB (the redirect's query plus its headers).
    static constexpr qint64 kMaxRequestHeadBytes = 16 * 1024;
    static constexpr int kRequestTimeoutMs = 5000;
    // A browser opens one connection for the redirect, perhaps a few more (a preconnect, the page's icon).
    static constexpr int kMaxConnections = 64;

    explicit LoopbackRedirectListener(QObject* parent = nullptr);
    ~LoopbackRedirectListener() override;

    // Listens on 127.0.0.1 at a port the system chooses. False when it cannot.
    bool listen();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;
    // Takes no further connection and drops those still being read; answers already written go out.
    void close();

    // The HTML page every complete request is answered with.
    void setPage(const QByteArray& html) { _page = html; }

    // Bytes of request heads held for connections still being read, and how many there are.
    [[nodiscard]] qint64 bufferedBytes() const;
    [[nodiscard]] int pendingConnections() const;

Q_SIGNALS:
    // A complete GET request head arrived; target is its request target ("/?code=...&state=...").
    void requestReceived(const QUrl& target);

private:
    struct Connection;
    void onNewConnection();
    void onReadable(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const QByteArray& head);

    QTcpServer* _server = nullptr;
    QByteArray _page;
    std::vector<std::unique_ptr<Connection>> _connections;
};
