#include "platform/LoopbackGoogleSignIn.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Json.h"
#include "core/Log.h"
#include "core/Network.h"

#include "core/NextSignal.h"
#include "platform/LoopbackRedirectListener.h"
#include <QCryptographicHash>
#include <QNetworkReply>
#include <QOAuth2AuthorizationCodeFlow>
#include <QAbstractOAuthReplyHandler>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <stdexcept>

namespace {

QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString randomToken(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data() + raw.size()));
    return base64Url(raw);
}

// The token endpoint's members as the flow takes them: its values are flat (tokens, a lifetime, a scope), so a
// nested one is kept as its JSON text.
QVariantMap tokenAnswerValues(const Json& answer) {
    QVariantMap values;
    for (const auto& [key, value] : answer.items()) {
        QVariant v;
        if (value.is_string())
            v = json::fromStd(value.get<std::string>());
        else if (value.is_boolean())
            v = value.get<bool>();
        else if (value.is_number_unsigned())
            v = value.get<qulonglong>();
        else if (value.is_number_integer())
            v = value.get<qlonglong>();
        else if (value.is_number_float())
            v = value.get<double>();
        else if (!value.is_null())
            v = json::fromStd(json::dump(value));
        values.insert(json::fromStd(key), v);
    }
    return values;
}

} // namespace

// The flow's side of the loopback listener: the redirect's query goes to the flow as its callback. It also reads
// the token endpoint's answer itself, so an error answer ends the sign-in with the server's reason instead of
// leaving it waiting.
class LoopbackReplyHandler : public QAbstractOAuthReplyHandler {
    Q_OBJECT
public:
    explicit LoopbackReplyHandler(QObject* parent) : QAbstractOAuthReplyHandler(parent), _listener(new LoopbackRedirectListener(this)) {
        connect(_listener, &LoopbackRedirectListener::requestReceived, this, &LoopbackReplyHandler::onRedirect);
    }

    bool listen() { return _listener->listen(); }
    [[nodiscard]] bool isListening() const { return _listener->isListening(); }
    void close() { _listener->close(); }

    void setCallbackText(const QString& text) {
        const QByteArray title = QCoreApplication::applicationName().toHtmlEscaped().toUtf8();
        _listener->setPage(QByteArrayLiteral("<html><head><title>") + title + QByteArrayLiteral("</title></head><body>") +
                           text.toHtmlEscaped().toUtf8() + QByteArrayLiteral("</body></html>"));
    }

    QString callback() const override {
        return QStringLiteral("http://127.0.0.1:%1/").arg(_listener->port());
    }

    void networkReplyFinished(QNetworkReply* reply) override {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            Q_EMIT tokenRequestFailed(reply->errorString());
            return;
        }
        // An answer over the manager's bound, or one that broke off, was not read whole: nothing of it is read.
        if (!network::endedWell(reply)) {
            Q_EMIT tokenRequestFailed(QStringLiteral("status %1").arg(status.toInt()));
            return;
        }
        const QByteArray body = reply->readAll();
        QVariantMap values;
        if (const std::optional<Json> answer = json::parse(body); answer && answer->is_object()) {
            values = tokenAnswerValues(*answer);
        } else {
            const QUrlQuery form(QString::fromUtf8(body));
            for (const auto& [key, value] : form.queryItems(QUrl::FullyDecoded)) values.insert(key, value);
        }
        const int code = status.toInt();
        if (code < 200 || code > 299 || values.contains(QStringLiteral("error"))) {
            QString reason = values.value(QStringLiteral("error_description")).toString();
            if (reason.isEmpty()) reason = values.value(QStringLiteral("error")).toString();
            if (reason.isEmpty()) reason = QStringLiteral("status %1").arg(code);
            Q_EMIT tokenRequestFailed(network::clippedMessage(reason));
            return;
        }
        Q_EMIT tokensReceived(values);
    }

Q_SIGNALS:
    void tokenRequestFailed(const QString& reason);

private:
    // The query's values as the browser sent them, still percent-encoded where a value holds a delimiter.
    void onRedirect(const QUrl& target) {
        QVariantMap values;
        for (const auto& [key, value] : QUrlQuery(target.query()).queryItems()) values.insert(key, value);
        Q_EMIT callbackReceived(values);
    }

    LoopbackRedirectListener* _listener;
};

// One sign-in: the listener, the flow and the time limit. Ends exactly once.
class GoogleSignInAttempt : public QObject {
    Q_OBJECT
public:
    explicit GoogleSignInAttempt(const GoogleSignInSettings& settings) : _settings(settings) {}

    bool done = false;
    std::optional<GoogleSignInTokens> result;
    QString error;

    void start() {
        _handler = new LoopbackReplyHandler(this);
        if (!_handler->listen()) {
            fail(QStringLiteral("Could not listen for the sign-in redirect on 127.0.0.1."));
            return;
        }
        _handler->setCallbackText(QStringLiteral("Sign-in received. You can close this page and return to the app."));
        connect(_handler, &LoopbackReplyHandler::tokenRequestFailed, this, &GoogleSignInAttempt::onTokenRequestFailed);

        _flow = new QOAuth2AuthorizationCodeFlow(&network::manager(), this);
        _flow->setAuthorizationUrl(_settings.authorizationUrl);
        _flow->setAccessTokenUrl(_settings.tokenUrl);
        _flow->setClientIdentifier(_settings.clientId);
        _flow->setScope(_settings.scopes.join(QLatin1Char(' ')));
        _flow->setReplyHandler(_handler);
        _flow->setState(randomToken(24));

        const QString verifier = LoopbackGoogleSignIn::newCodeVerifier();
        const QString challenge = LoopbackGoogleSignIn::codeChallenge(verifier);
        _flow->setModifyParametersFunction(
            [verifier, challenge](QAbstractOAuth::Stage stage, QMultiMap<QString, QVariant>* parameters) {
                if (stage == QAbstractOAuth::Stage::RequestingAuthorization) {
                    parameters->replace(QStringLiteral("code_challenge"), challenge);
                    parameters->replace(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
                } else if (stage == QAbstractOAuth::Stage::RequestingAccessToken) {
                    parameters->replace(QStringLiteral("code_verifier"), verifier);
                    // The flow passes the code on as the browser sent it (still percent-encoded) and encodes it
                    // once more, so a code such as "4/0Ae..." would arrive as "4%2F0Ae...": undo one layer.
                    const QByteArray code = parameters->value(QStringLiteral("code")).toString().toUtf8();
                    parameters->replace(QStringLiteral("code"), QUrl::fromPercentEncoding(code));
                }
            });

        // Connected before grant(), so the redirect is checked here before the flow acts on it.
        connect(_flow, &QAbstractOAuth2::authorizationCallbackReceived, this, &GoogleSignInAttempt::onRedirect);
        connect(_flow, &QAbstractOAuth::authorizeWithBrowser, this, &GoogleSignInAttempt::onAuthorizeWithBrowser);
        connect(_flow, &QAbstractOAuth::granted, this, &GoogleSignInAttempt::onGranted);
        connect(_flow, &QAbstractOAuth::requestFailed, this, &GoogleSignInAttempt::onRequestFailed);

        _timer = Clock::current().createTimer(this);
        _timer->setSingleShot(true);
        connect(_timer, &ClockTimer::timeout, this, &GoogleSignInAttempt::onTimeout);
        _timer->start(_settings.timeoutMs);

        _flow->grant();
    }

    void finish(std::optional<GoogleSignInTokens> tokens, const QString& failure = {}) {
        if (done) return;
        done = true;
        result = std::move(tokens);
        error = failure;
        if (_timer) _timer->stop();
        if (_handler) _handler->close(); // no second redirect is taken
        Q_EMIT finished();
    }
    void fail(const QString& failure) { finish(std::nullopt, failure); }

Q_SIGNALS:
    void finished();

private:
    void onAuthorizeWithBrowser(const QUrl& url) {
        const bool opened = _settings.openBrowser ? _settings.openBrowser(url) : false;
        if (!opened) fail(QStringLiteral("Could not open the system browser for Google sign-in."));
    }

    void onRedirect(const QVariantMap& data) {
        if (done || _exchanging) return;
        // Only the browser we sent carries our state; anything else on the port is refused and we keep waiting.
        if (data.value(QStringLiteral("state")).toString() != _flow->state()) {
            logx::line(lcPlatform(), QStringLiteral("[GoogleSignIn] Redirect refused: state does not match."));
            return;
        }
        if (data.contains(QStringLiteral("error"))) {
            logx::line(lcPlatform(), QStringLiteral("[GoogleSignIn] Authorization ended: ") +
                                         data.value(QStringLiteral("error")).toString());
            finish(std::nullopt);
            return;
        }
        if (data.value(QStringLiteral("code")).toString().isEmpty()) {
            fail(QStringLiteral("The sign-in redirect carried no authorization code."));
            return;
        }
        _exchanging = true;
    }

    void onGranted() {
        GoogleSignInTokens tokens;
        tokens.accessToken = _flow->token();
        tokens.idToken = _flow->extraTokens().value(QStringLiteral("id_token")).toString();
        finish(tokens);
    }

    void onRequestFailed(QAbstractOAuth::Error) {
        // Failures of the authorization step are judged in onRedirect; here only the code exchange counts.
        if (_exchanging) fail(QStringLiteral("Google token request failed."));
    }

    void onTokenRequestFailed(const QString& reason) {
        fail(QStringLiteral("Google token request failed: ") + reason);
    }

    void onTimeout() {
        logx::line(lcPlatform(), QStringLiteral("[GoogleSignIn] No answer from the browser in time."));
        finish(std::nullopt);
    }

    GoogleSignInSettings _settings;
    LoopbackReplyHandler* _handler = nullptr;
    QOAuth2AuthorizationCodeFlow* _flow = nullptr;
    ClockTimer* _timer = nullptr;
    bool _exchanging = false;
};

LoopbackGoogleSignIn::LoopbackGoogleSignIn(GoogleSignInSettings settings) : _settings(std::move(settings)) {}

LoopbackGoogleSignIn::~LoopbackGoogleSignIn() { cancel(); }

QString LoopbackGoogleSignIn::newCodeVerifier() { return randomToken(32); }

QString LoopbackGoogleSignIn::codeChallenge(const QString& verifier) {
    return base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
}

void LoopbackGoogleSignIn::cancel() {
    if (_current) _current->finish(std::nullopt);
}

QCoro::Task<std::optional<GoogleSignInTokens>> LoopbackGoogleSignIn::signIn() {
    cancel();
    // The attempt is owned here, not by this object: the awaiting code never touches `this` after resuming,
    // so destroying the sign-in object (which cancels) is safe while a sign-in waits.
    QPointer<GoogleSignInAttempt> attempt = new GoogleSignInAttempt(_settings);
    _current = attempt;
    attempt->start();
    if (!attempt->done) co_await async::nextSignal(attempt.data(), &GoogleSignInAttempt::finished);
    // Deleted later: the attempt may have finished from inside one of its flow's signals.
    std::optional<GoogleSignInTokens> result = attempt->result;
    const QString error = attempt->error;
    attempt->deleteLater();
    if (!error.isEmpty()) throw std::runtime_error(error.toStdString());
    co_return result;
}

#include "LoopbackGoogleSignIn.moc"
