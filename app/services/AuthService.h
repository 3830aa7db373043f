#pragma once
// The sign-in session: whether a user is signed in, the signed-in user's record and the last user-facing error.
#include "core/Json.h"
#include "models/UserProfile.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class AuthService : public QObject {
    Q_OBJECT
public:
    AuthService();
    ~AuthService() override;
    static AuthService& instance();

    [[nodiscard]] bool isAuthenticated() const;
    [[nodiscard]] const std::optional<UserProfile>& currentUser() const;
    [[nodiscard]] const std::optional<QString>& lastError() const;

    // Replaces the current user, notifies, and starts the avatar copy without awaiting it.
    void updateUserFromSync(const UserProfile& profile);

Q_SIGNALS:
    // Every change of the session state (signed in/out, user, last error).
    void changed();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
