#pragma once
// The one REST client of the app. Answers are decoded JSON (a map, list, text, number or boolean; null for an
// empty body; the raw text when the body is not JSON). Every answer outside 2xx raises ApiException; a failure
// without an answer raises NetworkError or TimeoutError unchanged and marks the app offline.
// A 401 refreshes the tokens once (shared by concurrent requests) and repeats the request once.
#include "core/Json.h"
#include "services/infra/ApiException.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class ApiClient : public QObject {
    Q_OBJECT
public:
    ApiClient();
    ~ApiClient() override;
    static ApiClient& instance();

    // queryParams: an object whose entries replace the URL's query when it is non-empty.
    QCoro::Task<Json> get(const QString& path, const Json& queryParams = Json());
    // body: sent as JSON unless null.
    QCoro::Task<Json> post(const QString& path, const Json& body = Json());
    QCoro::Task<Json> put(const QString& path, const Json& body);
    QCoro::Task<Json> patch(const QString& path, const Json& body = Json());
    QCoro::Task<Json> del(const QString& path, const Json& body = Json());

    void setTokens(const QString& access, const std::optional<QString>& refresh = std::nullopt);
    void clearTokens();
    [[nodiscard]] bool isAuthenticated() const;
    [[nodiscard]] std::optional<QString> accessToken() const;
    [[nodiscard]] std::optional<QString> refreshToken() const;
    [[nodiscard]] QString baseUrl() const;

    std::function<void()> onUnauthorized;
    std::function<void(const QString& accessToken)> onTokenRefreshed;
    // Called with the new refresh token after a refresh that rotated it, so it can be stored too (onTokenRefreshed
    // has already received the new access token).
    std::function<void(const QString& refreshToken)> onRefreshTokenRotated;

    // Test seams.
    void setBaseUrl(const QString& url);
    void setTimeoutMs(int ms); // default 20000, a total per send

private:
    struct Impl;
    struct Answer;
    enum class Method { Get, Post, Put, Patch, Delete };
    QCoro::Task<Json> request(Method method, QString path, Json queryParams, Json body);
    QCoro::Task<Answer> send(Method method, QUrl url, Json body, bool withAuthorization) const;
    [[nodiscard]] QList<QPair<QByteArray, QByteArray>> _headers(bool withAuthorization) const;
    [[nodiscard]] Json _processResponse(const Answer& answer);
    QCoro::Task<bool> _tryRefreshToken();
    QCoro::Task<bool> _performRefresh();

    std::unique_ptr<Impl> d;
};
