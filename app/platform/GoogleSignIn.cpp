/*
 * Supplies the default settings for Google sign-in and the two ways to reach an implementation:
 * createDefault makes a new loopback one, while instance returns the one held by the
 * ServiceRegistry.
 */
#include "platform/GoogleSignIn.h"

#include "core/ServiceRegistry.h"
#include "platform/LoopbackGoogleSignIn.h"

#include <QDesktopServices>

namespace {
// The build settings win; an empty one falls back to the app's registered desktop and server clients.
QString buildSetting(const char* value, const char* fallback) {
    // Trimmed first, so a setting of spaces alone counts as empty and takes the fallback.
    const QString v = QString::fromUtf8(value).trimmed();
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}
} // namespace

GoogleSignInSettings GoogleSignInSettings::defaults() {
    // timeoutMs is not set below and keeps its initial 5 * 60 * 1000 = 300000 ms.
    GoogleSignInSettings s;
    s.clientId = buildSetting(STRIVORA_GOOGLE_CLIENT_ID,
                              "401938265574-fz3ucw8ny2kbq5hodx7gm1tj9ave6rl0.apps.googleusercontent.com");
    s.serverClientId = buildSetting(STRIVORA_GOOGLE_SERVER_CLIENT_ID,
                                    "401938265574-q7mzk2hd9wnc4t8rbvxe1jy6lpa3gs0u.apps.googleusercontent.com");
    s.scopes = {QStringLiteral("email"), QStringLiteral("openid"), QStringLiteral("profile")};
    s.authorizationUrl = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
    s.tokenUrl = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
    // Held as a function, so whoever uses the settings can put another opener in its place.
    s.openBrowser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return s;
}

std::unique_ptr<GoogleSignIn> GoogleSignIn::createDefault() { return std::make_unique<LoopbackGoogleSignIn>(); }

GoogleSignIn& GoogleSignIn::instance() { return ServiceRegistry::instance().get<GoogleSignIn>(); }
