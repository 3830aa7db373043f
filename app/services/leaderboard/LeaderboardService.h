#pragma once
// The study-time leaderboard: fetches one period's ranking, keeps the last good answer per period (and the
// top 20 rows of the last one) in the store, and falls back to those when the server cannot be reached.
// Every result carries a row for the signed-in user.
#include "models/leaderboard/LeaderboardUser.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class ApiClient;
class AuthService;
class LocalStorageService;

class LeaderboardService : public QObject {
    Q_OBJECT
public:
    LeaderboardService(ApiClient& api, LocalStorageService& store, AuthService& auth);
    static LeaderboardService& instance();

    // Never fails for a server, connection or answer failure: the cached, else an empty result.
    QCoro::Task<LeaderboardResult> fetchLeaderboard(QString period = QStringLiteral("THIS_WEEK"), int limit = 50);
    [[nodiscard]] std::optional<LeaderboardResult> getCachedLeaderboard(const QString& period);

    [[nodiscard]] static QString _cacheKey(const QString& period, const std::optional<QString>& exam = std::nullopt);
    [[nodiscard]] QList<LeaderboardUser> _loadCachedLeaderboard(const std::optional<QString>& currentUserId);
    [[nodiscard]] LeaderboardUser _defaultCurrentUser();

private:
    ApiClient& _api;
    LocalStorageService& _store;
    AuthService& _auth;
};
