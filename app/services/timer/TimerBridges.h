#pragma once
// The picture-in-picture and menu-bar bridges of the focus timer. Their method channels to the host are not
// part of the app yet; init() is effective once and only records that the start-up reached it.
#include <QObject>

class PipService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPipActive READ isPipActive NOTIFY isPipActiveChanged)
public:
    static PipService& instance();
    void init();
    [[nodiscard]] bool isInitialized() const { return _initialized; }
    [[nodiscard]] bool isPipActive() const { return false; }
Q_SIGNALS:
    void isPipActiveChanged(bool active);

private:
    bool _initialized = false;
};

class MacMenuBarService : public QObject {
    Q_OBJECT
public:
    static MacMenuBarService& instance();
    void init();
    [[nodiscard]] bool isInitialized() const { return _initialized; }

private:
    bool _initialized = false;
};
