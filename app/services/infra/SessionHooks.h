#pragma once
// What other services do when a session starts (restore or any sign-in) and ends (sign-out or expiry).
// The composition root registers the hooks; AuthService runs them.
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <vector>

class SessionHooks {
public:
    using StartHook = std::function<void()>;
    // Runs while the client still holds its tokens (so a request it sends is authorised).
    using EndHook = std::function<QCoro::Task<>()>;

    static SessionHooks& instance();

    // A second hook with the same key replaces the first.
    void addStartHook(const QString& key, StartHook hook);
    void addEndHook(const QString& key, EndHook hook);

    // Runs every start hook in registration order, none awaited; an exception is logged and the rest run.
    void runStart();
    // Runs every end hook in registration order, each awaited; an exception is logged and the rest run.
    QCoro::Task<> runEnd();

private:
    std::vector<std::pair<QString, StartHook>> _start;
    std::vector<std::pair<QString, EndHook>> _end;
};
