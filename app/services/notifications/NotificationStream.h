#pragma once
// The live notification stream: one long-lived GET "<api base>/notifications/stream" with the access token in
// the Authorization header only, read line by line as chunks arrive, framed into server-sent events, and
// re-opened with a growing delay whenever it fails or ends. NotificationsService owns it and handles events.
//
// Every connection has a generation number. Stopping (or reconnecting) moves to a new generation, and a
// callback of an older one is ignored: an abandoned request can neither deliver events nor arm a reconnect.
// A stream that was stopped stays stopped until start() is called again.
#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class ApiClient;
class ClockTimer;

class NotificationStream : public QObject {
    Q_OBJECT
public:
    // The client gives the base address and the token; it outlives the stream.
    explicit NotificationStream(ApiClient& api, QObject* parent = nullptr);
    ~NotificationStream() override;

    // Opens the stream unless one is open or opening, the harness flag is set, or the API client holds no
    // access token. Returns at once.
    void start();
    // Cancels the pending reconnect, closes the connection and forgets it. The attempt counter is kept.
    void stop();

    [[nodiscard]] bool isConnecting() const { return _connecting; }
    [[nodiscard]] bool isOpen() const { return _open; }
    [[nodiscard]] bool hasConnection() const { return _reply != nullptr; }
    [[nodiscard]] bool isReconnectPending() const;
    [[nodiscard]] int attempts() const { return _attempts; }

    // True under the test harness (STRIVORA_TEST set): the stream never connects. Tests of the stream clear
    // it.
    [[nodiscard]] bool isTesting() const { return _isTesting; }
    void setTesting(bool testing) { _isTesting = testing; }

    // Delay of the reconnect after `attempt` scheduled reconnects: 4 s times the attempt, within 3..30 s.
    [[nodiscard]] static int reconnectDelaySeconds(int attempt);

Q_SIGNALS:
    // One dispatched event (never with empty data).
    void eventReceived(const QString& name, const QString& data);

private:
    void scheduleReconnect();
    void onMetaData(quint64 generation);
    void onReadyRead(quint64 generation);
    void onFinished(quint64 generation);
    // Handles the status once it is known; false when the connection was given up.
    bool acceptStatus(int status);
    // Splits bytes into lines (LF, CRLF or CR, also across chunks); false when the connection was given up.
    bool consume(const QByteArray& bytes);
    bool finishLine(const QByteArray& raw);
    // Drops the connection for a reason that is logged, and reconnects after the usual delay; always false.
    bool giveUp(const QString& why);
    void handleLine(const QString& line);

    ApiClient& _api;
    bool _isTesting = false;
    bool _connecting = false;
    bool _open = false;
    int _attempts = 0;
    quint64 _generation = 0;
    QPointer<QNetworkReply> _reply;
    ClockTimer* _reconnectTimer = nullptr;

    // Per connection.
    QByteArray _partialLine;
    bool _skipLineFeed = false; // the last chunk ended in CR; a LF at the start of the next one is its pair
    QString _eventName;
    QString _data;
};
