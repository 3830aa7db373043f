#pragma once
// OAuth 2.0 authorization-code flow for installed apps (RFC 8252) with PKCE S256 (RFC 7636): the authorization
// page opens in the system browser, the redirect comes back to a one-time listener on 127.0.0.1, and the code is
// exchanged at the token endpoint without a client secret.
#include "platform/GoogleSignIn.h"

#include <QPointer>

class GoogleSignInAttempt;

class LoopbackGoogleSignIn final : public GoogleSignIn {
public:
    explicit LoopbackGoogleSignIn(GoogleSignInSettings settings = GoogleSignInSettings::defaults());
    ~LoopbackGoogleSignIn() override;

    QCoro::Task<std::optional<GoogleSignInTokens>> signIn() override;
    void cancel() override;

    // PKCE helpers: a fresh code verifier (43 characters of base64url) and its S256 challenge.
    static QString newCodeVerifier();
    static QString codeChallenge(const QString& verifier);

private:
    GoogleSignInSettings _settings;
    QPointer<GoogleSignInAttempt> _current;
};
