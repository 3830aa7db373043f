#pragma once
// The app's one notion of being online: every server answer marks it online, every request without an answer
// offline; while offline a light probe asks "/health" every 8 s.
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class ConnectivityService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool online READ online NOTIFY onlineChanged)
public:
    ConnectivityService();
    ~ConnectivityService() override;
    static ConnectivityService& instance();

    [[nodiscard]] bool online() const;
    void reportReachable();
    void reportUnreachable();
    // Appends the listener unless one with the same key is registered. Runs on each offline-to-online change.
    void addReconnectListener(const QString& key, std::function<void()> listener);
    void start();
    // Probes "/health" on the production base (no headers, 6 s); yields the online flag afterwards.
    QCoro::Task<bool> _probe();

    // Test seams.
    void setProbeIntervalMs(int ms);  // default 8000
    void setProbeTimeoutMs(int ms);   // default 6000
    void tick();                      // what the periodic timer does

Q_SIGNALS:
    void onlineChanged(bool online);

private:
    void setOnline(bool value);

    struct Impl;
    std::unique_ptr<Impl> d;
};
