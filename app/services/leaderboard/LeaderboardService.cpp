/*
 * Asks the server for one period's ranking, reads several answer shapes into one
 * LeaderboardResult, and uses the rankings stored on the device as the fallback. A fetch notes who
 * is asking, waits, checks that the same account is still there, and only then parses and stores.
 * A failure in the request, the parsing or the storing is logged and leads to _heldOrEmpty, which
 * tries getCachedLeaderboard and otherwise builds an empty result around _defaultCurrentUser. The
 * store holds two forms: a full result under each period's key, and a short list of rows shared by
 * all periods.
 */
#include "services/leaderboard/LeaderboardService.h"

#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/dashboard/RecordText.h"
#include "services/auth/AuthService.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncService.h"
#include "store/LocalStorageService.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcLeaderboard, "strivora.leaderboard", QtInfoMsg)

namespace {

// The id is returned as a copy, so a fetch can hold it across its wait whatever happens to the
// session meanwhile.
std::optional<QString> signedInUserId(const AuthService& auth) {
    const auto& user = auth.currentUser();
    if (!user) return std::nullopt;
    return user->id;
}

// An explicit null counts as absent. The pointer refers into map, so it is good only while map
// lives and is not changed.
const Json* member(const Json& map, const char* key) {
    if (!map.is_object()) return nullptr;
    const auto it = map.find(key);
    return it != map.end() && !it->is_null() ? &*it : nullptr;
}

// The order of the keys is their priority. A key holding another type is passed over rather than
// failing: with "rankings" an object and "users" an array, "users" is taken.
const Json* firstArray(const Json& map, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (const Json* v = member(map, k); v && v->is_array()) return v;
    return nullptr;
}

const Json* firstObject(const Json& map, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        if (const Json* v = member(map, k); v && v->is_object()) return v;
    return nullptr;
}

// An integer member, or nullopt; a present value of another type fails the answer.
std::optional<int> integerMember(const Json& map, const char* key) {
    const Json* v = member(map, key);
    if (!v) return std::nullopt;
    // Thrown inside fetchLeaderboard's try, so a "total" sent as the text "120" drops the whole
    // answer in favour of what the device holds.
    if (!v->is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
    return record::integer(map, {key});
}

} // namespace

LeaderboardService::LeaderboardService(ApiClient& api, LocalStorageService& store, AuthService& auth,
                                       SyncService& sync)
    : _api(api), _store(store), _auth(auth), _sync(sync) {}

LeaderboardResult LeaderboardService::_heldOrEmpty(const QString& period) {
    if (std::optional<LeaderboardResult> held = getCachedLeaderboard(period)) return std::move(*held);
    LeaderboardResult empty;
    empty.currentUser = _defaultCurrentUser();
    empty.period = period;
    return empty;
}

LeaderboardService& LeaderboardService::instance() { return ServiceRegistry::instance().get<LeaderboardService>(); }

// A missing exam and an empty one share a key: THIS_WEEK without an exam ends in "THIS_WEEK_ALL".
// Reads and writes must both go through here to meet on the same entry.
QString LeaderboardService::_cacheKey(const QString& period, const std::optional<QString>& exam) {
    return StoreKeys::cachedLeaderboardPrefix + period + u'_' + (exam && !exam->isEmpty() ? *exam : QStringLiteral("ALL"));
}

// Builds the user's row from the device alone: study time from the first stored sessions record,
// the rest from the profile. Rank 0 marks a row that no ranking supplied.
LeaderboardUser LeaderboardService::_defaultCurrentUser() {
    int minutes = 0;
    const JsonList totals = _store.getEntityList(StoreKeys::sessions);
    if (!totals.empty()) {
        const Json& first = totals.front();
        // Totals stored on an earlier day are not today's.
        const Json* day = member(first, "storedDay");
        // A record with no storedDay, or one that is not text, is taken as today's.
        const bool today = !day || !day->is_string() || json::textForm(*day) == record::dayKey(Clock::current().now());
        if (today) {
            // todayMinutes wins whenever it is present; totalSeconds is read only when it is
            // absent. The division drops the remainder, so 5459 seconds count as 90 minutes.
            const Json* m = member(first, "todayMinutes");
            const Json* s = member(first, "totalSeconds");
            if (m && m->is_number())
                minutes = record::integer(first, {"todayMinutes"}).value_or(0);
            else if (!m && s && s->is_number())
                minutes = record::integer(first, {"totalSeconds"}).value_or(0) / 60;
        }
    }
    const auto& profile = _auth.currentUser();
    LeaderboardUser u;
    u.rank = 0;
    u.userId = profile ? profile->id : QStringLiteral("me");
    u.name = profile && !profile->name.isEmpty() ? profile->name : QStringLiteral("Aspirant");
    if (profile && !profile->avatarUrl.isEmpty()) u.avatarUrl = profile->avatarUrl;
    // Rounded to one decimal by way of text: 50 minutes are 0.8333 hours and become 0.8, while
    // studyMinutes keeps the exact 50.
    u.studyHours = QString::number(minutes / 60.0, 'f', 1).toDouble();
    u.studyMinutes = minutes;
    u.studySeconds = 0;
    u.streak = 1;
    if (profile) {
        // A signed-in user who has no target exam keeps the field unset; the fixed exam below is
        // for nobody signed in.
        if (!profile->targetExam.isEmpty()) u.targetExam = profile->targetExam;
    } else {
        u.targetExam = QStringLiteral("UPSC");
    }
    u.badgesCount = 0;
    u.isCurrentUser = true;
    return u;
}

QList<LeaderboardUser> LeaderboardService::_loadCachedLeaderboard(const std::optional<QString>& currentUserId) {
    QList<LeaderboardUser> out;
    for (const Json& item : _store.getEntityList(StoreKeys::cachedLeaderboard)) {
        try {
            out.append(LeaderboardUser::fromJson(item, currentUserId));
        } catch (const std::exception& e) {
            // One unreadable stored row is left out; the others still show.
            logx::line(lcLeaderboard(), QStringLiteral("[Leaderboard] Cache parse error: ") + QString::fromUtf8(e.what()));
        }
    }
    return out;
}

// Tries the period's own stored result, then this week's, then the shared rows. Each is read
// against the account signed in now, not the one that fetched it. An unreadable entry falls
// through to the next step, and nullopt means that none of them gave anything.
std::optional<LeaderboardResult> LeaderboardService::getCachedLeaderboard(const QString& period) {
    const auto userId = signedInUserId(_auth);
    auto& store = _store;
    if (const auto stored = store.getGenericJson(_cacheKey(period))) {
        try {
            return LeaderboardResult::fromJson(*stored, userId);
        } catch (const std::exception& e) {
            logx::line(lcLeaderboard(), QStringLiteral("[Leaderboard] Cache parse error: ") + QString::fromUtf8(e.what()));
        }
    }
    // This week's result is handed back as it was stored, without being relabelled with the period
    // asked for.
    if (period != u"THIS_WEEK")
        if (const auto week = store.getGenericJson(_cacheKey(QStringLiteral("THIS_WEEK")))) {
            try {
                return LeaderboardResult::fromJson(*week, userId);
            } catch (...) {
            }
        }
    const auto rows = _loadCachedLeaderboard(userId);
    if (rows.isEmpty()) return std::nullopt;
    LeaderboardResult r;
    r.users = rows;
    for (const auto& u : rows)
        if (u.isCurrentUser) {
            r.currentUser = u;
            break;
        }
    if (!r.currentUser) r.currentUser = _defaultCurrentUser();
    r.period = period;
    // The shared list carries no total of its own, so the count is that of the rows that could be
    // read, 20 at most as fetchLeaderboard writes them.
    r.totalParticipants = int(rows.size());
    return r;
}

QCoro::Task<LeaderboardResult> LeaderboardService::fetchLeaderboard(QString period, int limit) {
    // The service can be destroyed while the coroutine is suspended, so self must be checked after
    // the wait before any member is touched.
    QPointer<LeaderboardService> self(this);
    const ChangeClock::Ask asked = _sync.changes().asker();
    // Read before the wait, yet still right when the rows are parsed, because an answer whose
    // asker has gone never gets that far.
    const auto userId = signedInUserId(_auth);
    try {
        Json query = Json::object();
        query["period"] = json::toStd(period);
        query["limit"] = limit;
        const Json answer = co_await _api.get(QStringLiteral("/leaderboard"), query);
        // A service gone while the answer travelled has no store or session left to read.
        if (!self) co_return LeaderboardResult();
        // Asked for by an account that has gone since: its ranking (and its own row) is not this one's.
        if (!_sync.changes().stillAsking(asked)) co_return _heldOrEmpty(period);
        const Json* rows = nullptr;
        const Json* current = nullptr;
        int total = 0;
        if (answer.is_object()) {
            if (const Json* data = member(answer, "data"); data && data->is_object()) {
                rows = firstArray(*data, {"rankings", "leaderboard", "users"});
                current = firstObject(*data, {"userRank", "currentUser"});
                if (const auto t = integerMember(*data, "total"))
                    total = *t;
                else if (const auto tp = integerMember(*data, "totalParticipants"))
                    total = *tp;
            } else {
                rows = firstArray(answer, {"data", "leaderboard", "rankings"});
            }
            // Members at the top level override those inside "data": with data.total 40 and a
            // top-level total of 120, the result says 120.
            if (const Json* top = firstObject(answer, {"userRank", "currentUser"})) current = top;
            if (const auto t = integerMember(answer, "total"))
                total = *t;
            else if (const auto tc = integerMember(answer, "totalCount"))
                total = *tc;
        } else if (answer.is_array()) {
            rows = &answer;
        }
        LeaderboardResult result;
        if (rows) {
            int position = 0;
            for (const Json& item : *rows) {
                // Elements that are not objects are skipped but still counted, so in [row, null,
                // row] the second row gets position 3, its true place in the list.
                ++position;
                if (item.is_object()) result.users.append(LeaderboardUser::fromJson(item, userId, position));
            }
        }
        // The server's separate entry for the user is preferred, since the user may stand below
        // the rows that were fetched; next comes their own row in the list, then the device's
        // default.
        if (current) {
            result.currentUser = LeaderboardUser::fromJson(*current, userId);
        } else {
            for (const auto& u : result.users)
                if (u.isCurrentUser) {
                    result.currentUser = u;
                    break;
                }
            if (!result.currentUser) result.currentUser = _defaultCurrentUser();
        }
        // A total that is missing, zero or negative gives way to the number of rows read.
        result.totalParticipants = total < 1 ? int(result.users.size()) : total;
        result.period = period;
        // A short fetch (the dashboard's top three) must not shrink the fuller ranking stored for the period.
        qsizetype storedRows = 0;
        if (const auto stored = _store.getGenericJson(_cacheKey(period)))
            if (const Json* users = member(*stored, "users"); users && users->is_array()) storedRows = qsizetype(users->size());
        // The limit asked for is compared, not the rows received: a limit of 3 against 50 stored
        // rows writes nothing, while a limit of 50 replaces them even if only 10 rows came back.
        const bool shorterThanStored = limit < storedRows;
        if (!result.users.isEmpty() && !shorterThanStored) {
            auto& store = _store;
            store.saveEntityList(_cacheKey(period), result.toJson());
            JsonList top;
            // Overwritten by whichever period was stored last, which is why getCachedLeaderboard
            // turns to it only after the per-period entries.
            for (int i = 0; i < result.users.size() && i < 20; ++i) top.push_back(result.users[i].toJson());
            store.saveEntityList(StoreKeys::cachedLeaderboard, top);
        }
        co_return result;
    } catch (...) {
        logx::line(lcLeaderboard(), QStringLiteral("[Leaderboard Fetch Info]: ") + async::errorText(std::current_exception()));
    }
    // The request can also fail after the service is gone, so the check is repeated before the
    // store is read.
    if (!self) co_return LeaderboardResult();
    co_return _heldOrEmpty(period);
}
