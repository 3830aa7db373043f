#pragma once
// The study-time leaderboard: fetches one period's ranking, keeps the last good answer per period (and the
// top 20 rows of the last one) in the store, and falls back to those when the server cannot be reached.
// Every result carries a row for the signed-in user. An answer that lands after another account signed in (or the
// user signed out) is nobody's now: it is neither stored nor handed back.
#include "models/leaderboard/LeaderboardUser.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class ApiClient;
class AuthService;
class LocalStorageService;
class SyncService;

class LeaderboardService : public QObject {
    Q_OBJECT
public:
    LeaderboardService(ApiClient& api, LocalStorageService& store, AuthService& auth, SyncService& sync);
    static LeaderboardService& instance();

    // Never fails for a server, connection or answer failure: the cached, else an empty result (the cached one of
    // the account signed in when the answer lands).
    QCoro::Task<LeaderboardResult> fetchLeaderboard(QString period = QStringLiteral("THIS_WEEK"), int limit = 50);
    [[nodiscard]] std::optional<LeaderboardResult> getCachedLeaderboard(const QString& period);

    [[nodiscard]] static QString _cacheKey(const QString& period, const std::optional<QString>& exam = std::nullopt);
    [[nodiscard]] QList<LeaderboardUser> _loadCachedLeaderboard(const std::optional<QString>& currentUserId);
    [[nodiscard]] LeaderboardUser _defaultCurrentUser();

private:
    // What the device holds for period, else an empty result for the signed-in user.
    [[nodiscard]] LeaderboardResult _heldOrEmpty(const QString& period);

    ApiClient& _api;
    LocalStorageService& _store;
    AuthService& _auth;
    SyncService& _sync;
};
