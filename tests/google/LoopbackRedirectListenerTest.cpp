#include "FakeClock.h"
#include "TaskRunner.h"

#include "core/ServiceRegistry.h"
#include "platform/LoopbackRedirectListener.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <algorithm>

namespace {

using testing_support::FakeClock;
using testing_support::waitUntil;

constexpr qint64 kBound = LoopbackRedirectListener::kMaxRequestHeadBytes;

// A flood far past the bound, made once for the suite.
const QByteArray& endlessRequestLine() {
    static const QByteArray line = "GET /?state=" + QByteArray(32 * 1024 * 1024, 'a');
    return line;
}

class LoopbackRedirectListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        auto clockOwner = std::make_unique<FakeClock>();
        clock = clockOwner.get();
        ServiceRegistry::instance().setClock(std::move(clockOwner));
        listener = std::make_unique<LoopbackRedirectListener>();
        listener->setPage("<html><body>Done</body></html>");
        ASSERT_TRUE(listener->listen());
        QObject::connect(listener.get(), &LoopbackRedirectListener::requestReceived,
                         [this](const QUrl& target) { targets << target; });
    }
    void TearDown() override {
        clients.clear();
        listener.reset();
        ServiceRegistry::instance().reset();
    }

    QTcpSocket* connectClient() {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress(QHostAddress::LocalHost), listener->port());
        if (!waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; })) return nullptr;
        clients.push_back(std::move(socket));
        return clients.back().get();
    }
    // Waits until the listener closed the connection, noting the most it held meanwhile.
    bool closedByListener(QTcpSocket* client) {
        return waitUntil([&] {
            mostBuffered = std::max(mostBuffered, listener->bufferedBytes());
            return client->state() == QAbstractSocket::UnconnectedState;
        });
    }
    static QByteArray answerOf(QTcpSocket* client) {
        waitUntil([&] { return client->state() == QAbstractSocket::UnconnectedState; });
        return client->readAll();
    }

    FakeClock* clock = nullptr;
    std::unique_ptr<LoopbackRedirectListener> listener;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    QList<QUrl> targets;
    qint64 mostBuffered = 0;
};

// The largest head a browser may send (a long query and its usual headers) is answered; one past the bound, or
// an endless request line, is dropped with at most the bound held.
TEST_F(LoopbackRedirectListenerTest, AHeadWithinTheBoundIsAnsweredAndOnePastItIsDropped) {
    const QByteArray headers = "Host: 127.0.0.1\r\nUser-Agent: browser\r\nAccept: text/html\r\n\r\n";
    const auto requestOf = [&](qint64 size) {
        const QByteArray start = "GET /?code=c1&state=";
        const QByteArray end = " HTTP/1.1\r\n" + headers;
        return start + QByteArray(size - start.size() - end.size(), 's') + end;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        bool answered;
    };
    const std::vector<Case> cases{
        {"exactly the bound", requestOf(kBound), true},
        {"one byte past the bound", requestOf(kBound + 1), false},
        {"an endless request line", endlessRequestLine(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        targets.clear();
        mostBuffered = 0;
        QTcpSocket* client = connectClient();
        ASSERT_NE(client, nullptr);
        client->write(c.bytes);
        ASSERT_TRUE(closedByListener(client));
        EXPECT_EQ(listener->pendingConnections(), 0);
        EXPECT_LE(mostBuffered, 2 * kBound); // its own head and the socket's read buffer
        if (c.answered) {
            EXPECT_TRUE(client->readAll().startsWith("HTTP/1.0 200 OK\r\n"));
            ASSERT_EQ(targets.size(), 1);
            EXPECT_EQ(targets.constFirst().query(QUrl::FullyEncoded).left(20), "code=c1&state=ssssss");
        } else {
            EXPECT_TRUE(client->readAll().isEmpty());
            EXPECT_TRUE(targets.isEmpty());
        }
    }
    // The listener still answers the next one.
    QTcpSocket* client = connectClient();
    ASSERT_NE(client, nullptr);
    client->write("GET /?code=c2&state=s2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const QByteArray answer = answerOf(client);
    EXPECT_TRUE(answer.startsWith("HTTP/1.0 200 OK\r\n"));
    EXPECT_TRUE(answer.endsWith("<html><body>Done</body></html>"));
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.constFirst().query(), "code=c2&state=s2");
}

// A client that stops sending half way holds nothing up: others are answered meanwhile, and it is dropped once
// its time is up.
TEST_F(LoopbackRedirectListenerTest, AnIncompleteRequestIsDroppedAfterItsTimeAndBlocksNoOther) {
    QTcpSocket* slow = connectClient();
    ASSERT_NE(slow, nullptr);
    slow->write("GET /?code=slow&state=s1 HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    ASSERT_TRUE(waitUntil([&] { return listener->bufferedBytes() > 0; }));

    QTcpSocket* quick = connectClient();
    ASSERT_NE(quick, nullptr);
    quick->write("GET /?code=quick&state=s2 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(answerOf(quick).startsWith("HTTP/1.0 200 OK\r\n"));
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.constFirst().query(), "code=quick&state=s2");

    clock->advance(LoopbackRedirectListener::kRequestTimeoutMs - 1);
    waitUntil([] { return false; }, 50); // nothing may happen
    EXPECT_EQ(slow->state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(listener->pendingConnections(), 1);
    clock->advance(1);
    ASSERT_TRUE(closedByListener(slow));
    EXPECT_EQ(listener->pendingConnections(), 0);
    EXPECT_EQ(listener->bufferedBytes(), 0);
    EXPECT_EQ(targets.size(), 1);
}

// A flood of connections that send part of a head and wait is held to the bound, the oldest going first, and
// the browser's redirect, sent as it connects, is answered all the same.
TEST_F(LoopbackRedirectListenerTest, AFloodOfConnectionsIsCappedAndTheRedirectStillCompletes) {
    const int cap = LoopbackRedirectListener::kMaxConnections;
    const QByteArray fragment = "GET /?state=" + QByteArray(8 * 1024, 'f');
    const int flood = 4 * cap;
    int mostHeld = 0;
    for (int i = 0; i < flood; ++i) {
        QTcpSocket* idle = connectClient();
        ASSERT_NE(idle, nullptr);
        idle->write(fragment);
        mostHeld = std::max(mostHeld, listener->pendingConnections());
    }
    ASSERT_TRUE(waitUntil([&] {
        mostHeld = std::max(mostHeld, listener->pendingConnections());
        return listener->pendingConnections() == cap && listener->bufferedBytes() >= cap * fragment.size();
    }));
    EXPECT_LE(mostHeld, cap);
    EXPECT_LE(listener->bufferedBytes(), cap * 2 * kBound);
    // The first ones were dropped to make room; the latest are still read.
    EXPECT_TRUE(closedByListener(clients.front().get()));
    EXPECT_EQ(clients.back()->state(), QAbstractSocket::ConnectedState);

    QTcpSocket* browser = connectClient();
    ASSERT_NE(browser, nullptr);
    browser->write("GET /?code=c3&state=s3 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(answerOf(browser).startsWith("HTTP/1.0 200 OK\r\n"));
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.constFirst().query(), "code=c3&state=s3");
    EXPECT_LE(listener->pendingConnections(), cap);
}

// Only a GET is a redirect.
TEST_F(LoopbackRedirectListenerTest, AnythingButAGetIsDroppedUnanswered) {
    for (const QByteArray& request : {QByteArray("POST /?code=c&state=s HTTP/1.1\r\nContent-Length: 0\r\n\r\n"),
                                      QByteArray("GET\r\n\r\n"), QByteArray("\r\n\r\n")}) {
        SCOPED_TRACE(request.toStdString());
        QTcpSocket* client = connectClient();
        ASSERT_NE(client, nullptr);
        client->write(request);
        ASSERT_TRUE(closedByListener(client));
        EXPECT_TRUE(client->readAll().isEmpty());
    }
    EXPECT_TRUE(targets.isEmpty());
}

} // namespace
