#pragma once
// Interactive Google sign-in: yields the signed-in account's ID token and access token, or no account when the
// user cancels, refuses or lets the time run out. The default is the installed-app OAuth 2.0 flow in the system
// browser with a loopback redirect (LoopbackGoogleSignIn); tests install a fake in the ServiceRegistry.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

struct GoogleSignInTokens {
    QString idToken;     // may be empty
    QString accessToken;
};

struct GoogleSignInSettings {
    QString clientId;        // build setting STRIVORA_GOOGLE_CLIENT_ID
    QString serverClientId;  // build setting STRIVORA_GOOGLE_SERVER_CLIENT_ID: the audience the app's server accepts
    QStringList scopes;
    QUrl authorizationUrl;
    QUrl tokenUrl;
    int timeoutMs = 5 * 60 * 1000;
    // Opens the authorization page; the system browser by default. False when it could not be opened.
    std::function<bool(const QUrl&)> openBrowser;

    // The build's client ids, the scopes "email", "openid" and "profile", Google's endpoints, five minutes.
    static GoogleSignInSettings defaults();
};

class GoogleSignIn {
public:
    virtual ~GoogleSignIn() = default;
    static std::unique_ptr<GoogleSignIn> createDefault();
    static GoogleSignIn& instance();

    // nullopt: no account (cancelled, refused in the browser, or timed out). Raises std::runtime_error when the
    // browser cannot be opened, the redirect cannot be received, or the token exchange fails.
    // A new sign-in replaces one still waiting (which then yields no account).
    virtual QCoro::Task<std::optional<GoogleSignInTokens>> signIn() = 0;
    // Ends a waiting sign-in with no account.
    virtual void cancel() = 0;
};
