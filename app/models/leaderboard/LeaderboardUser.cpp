/*
 * Reads ranking rows whose field names and nesting vary, and writes them back in one flat form.
 * LeaderboardResult::fromJson passes the listed rows and the user's own row through
 * LeaderboardUser::fromJson, which looks fields up in a fixed order of sources. The order of steps
 * there matters: the id decides isCurrentUser, which decides the fallback name, and the seconds
 * are settled before the hours and minutes that may be derived from them. durationFormatted then
 * works on the finished figures alone.
 */
#include "models/leaderboard/LeaderboardUser.h"

#include "models/dashboard/RecordText.h"

#include <cmath>
#include <stdexcept>

namespace {

const Json* present(const Json& map, const char* key) { return json::find(map, {key}); }

// The order of the list is the priority: the first pair whose key is present wins, whatever the
// kind of its value, so a numeric id 42 comes out as the text "42".
std::optional<QString> firstUserText(std::initializer_list<std::pair<const Json*, const char*>> sources) {
    for (const auto& [map, key] : sources)
        if (const Json* v = present(*map, key)) return json::textForm(*v);
    return std::nullopt;
}

// Same priority rule for numbers; nullopt, unlike 0, tells the caller to derive the figure from
// another field.
std::optional<double> firstNumber(std::initializer_list<std::pair<const Json*, const char*>> sources) {
    for (const auto& [map, key] : sources)
        if (const auto v = record::number(*map, {key})) return v;
    return std::nullopt;
}

// Only a JSON true counts: the text "true" or the number 1 gives false.
bool isTrue(const Json& map, const char* key) {
    const Json* v = present(map, key);
    return v && v->is_boolean() && v->get<bool>();
}

// Drops the fraction before rounding, so 59.9 seconds count as 59 and never as a full minute.
int cut(double v) { return record::rounded(std::trunc(v)); }

} // namespace

LeaderboardUser LeaderboardUser::fromJson(const Json& row, const std::optional<QString>& currentUserId,
                                          std::optional<int> rankIndex) {
    // The person's fields may sit in a nested object. The first of the three keys that holds an
    // object wins; without one, p and row are the same object and the lookups below simply try it
    // twice.
    const Json* profile = &row;
    for (const char* key : {"user", "student", "account"}) {
        const Json* v = present(row, key);
        if (v && v->is_object()) {
            profile = v;
            break;
        }
    }
    const Json& p = *profile;
    LeaderboardUser u;
    // The nested profile goes first, so a row with an id of its own and a nested user takes the
    // user's id. This must be settled before isCurrentUser compares it.
    u.userId = firstUserText({{&p, "userId"}, {&p, "id"}, {&p, "_id"}, {&row, "userId"}, {&row, "id"}, {&row, "_id"}})
                   .value_or(QString());
    // A stored "isCurrentUser" may be another account's (the store outlives a sign-out): only the signed-in id,
    // or the server's "isMe" in a live answer, marks the row as the user's.
    u.isCurrentUser = (currentUserId && !currentUserId->isEmpty() && *currentUserId == u.userId) || isTrue(row, "isMe");

    // For study figures the row goes before the profile, the reverse of the order used for id and
    // name.
    std::optional<double> seconds = firstNumber({{&row, "totalStudySeconds"}, {&row, "studySeconds"}, {&row, "totalSeconds"},
                                                 {&p, "totalStudySeconds"}, {&p, "studySeconds"}, {&p, "totalSeconds"}});
    double secs;
    if (seconds) {
        secs = std::trunc(*seconds);
    } else {
        // Without a seconds figure, hours are tried before minutes and both meet in one formula:
        // "hours" 1.5 or "minutes" 90 gives 5400 seconds.
        double hoursFigure = 0;
        if (const auto h = firstNumber({{&row, "hours"}, {&row, "studyHours"}}))
            hoursFigure = *h;
        else if (const auto m = record::number(row, {"minutes"}))
            hoursFigure = *m / 60.0;
        secs = std::round(hoursFigure * 3600);
    }
    // A stated hours figure beats one derived from the seconds, so the two may differ in one row.
    const auto rawHours = firstNumber({{&row, "hours"}, {&row, "studyHours"}, {&row, "totalHours"}, {&p, "hours"}});
    const double hours = rawHours ? *rawHours : secs >= 1 ? secs / 3600.0 : 0;
    // Going through text keeps one decimal: 5000 seconds are 1.3889 hours, stored as 1.4.
    u.studyHours = QString::number(hours, 'f', 1).toDouble();
    if (const auto m = firstNumber({{&row, "minutes"}, {&row, "studyMinutes"}, {&row, "totalMinutes"}, {&row, "durationMinutes"}}))
        u.studyMinutes = cut(*m);
    else
        u.studyMinutes = secs >= 1 ? cut(secs / 60) : record::rounded(hours * 60);
    u.studySeconds = cut(secs);

    if (const auto name = firstUserText({{&p, "name"}, {&p, "fullName"}, {&p, "username"}, {&row, "name"}, {&row, "fullName"}, {&row, "username"}}))
        u.name = *name;
    else
        u.name = u.isCurrentUser ? QStringLiteral("You") : QStringLiteral("Scholar ") + QString::number(rankIndex.value_or(1));
    u.avatarUrl = firstUserText({{&p, "avatarUrl"}, {&p, "avatar"}, {&p, "profileImage"}, {&row, "avatarUrl"}, {&row, "avatar"}});
    u.targetExam = firstUserText({{&p, "targetExam"}, {&p, "exam"}, {&row, "targetExam"}, {&row, "exam"}});
    // Only when no exam is named does the first of the preparing exams stand in; front() needs the
    // check for an empty list.
    if (!u.targetExam)
        if (const Json* exams = present(p, "preparingExams"); exams && exams->is_array() && !exams->empty())
            u.targetExam = json::textForm(exams->front());
    if (const auto s = firstNumber({{&row, "streak"}, {&row, "currentStreak"}, {&p, "streak"}})) u.streak = cut(*s);
    if (const auto r = firstNumber({{&row, "rank"}, {&row, "position"}}))
        u.rank = cut(*r);
    else
        u.rank = rankIndex.value_or(1);
    // A badge list outranks a stated count. The count is taken from the row before the profile,
    // and a value that is no integer is passed over instead of failing the row.
    if (const Json* badges = present(row, "badges"); badges && badges->is_array()) {
        u.badgesCount = int(badges->size());
    } else {
        for (const Json* map : {&row, &p}) {
            const Json* v = present(*map, "badgesCount");
            if (v && v->is_number_integer()) {
                u.badgesCount = cut(v->get<double>());
                break;
            }
        }
    }
    return u;
}

// Writes flat keys that fromJson also reads, with null for an absent avatar or exam.
// "isCurrentUser" is written but not read back; ownership is worked out anew from the signed-in
// id.
Json LeaderboardUser::toJson() const {
    Json out = Json::object();
    out["rank"] = rank;
    out["userId"] = json::toStd(userId);
    out["name"] = json::toStd(name);
    out["avatarUrl"] = avatarUrl ? Json(json::toStd(*avatarUrl)) : Json(nullptr);
    out["studyHours"] = studyHours;
    out["studyMinutes"] = studyMinutes;
    out["studySeconds"] = studySeconds;
    out["streak"] = streak;
    out["targetExam"] = targetExam ? Json(json::toStd(*targetExam)) : Json(nullptr);
    out["badgesCount"] = badgesCount;
    out["isCurrentUser"] = isCurrentUser;
    return out;
}

// Takes the finest figure that is at least 1: seconds, then minutes, then hours. A row that came
// with only "totalHours" 2 has 0 seconds and 120 minutes, and shows "2h 0m".
QString LeaderboardUser::durationFormatted() const {
    qint64 total;
    if (studySeconds >= 1)
        total = studySeconds;
    else if (studyMinutes >= 1)
        total = qint64(studyMinutes) * 60;
    else
        total = qint64(std::round(studyHours * 3600));
    if (total < 0) total = 0;
    const qint64 h = total / 3600, m = (total % 3600) / 60, s = total % 60;
    if (h >= 1) return QString::number(h) + QStringLiteral("h ") + QString::number(m) + u'm';
    if (m >= 1) {
        // Seconds show only below five minutes: 299 gives "4m 59s", 330 gives "5m", and 240 gives
        // "4m".
        if (s >= 1 && m < 5) return QString::number(m) + QStringLiteral("m ") + QString::number(s) + u's';
        return QString::number(m) + u'm';
    }
    if (s >= 1) return QString::number(s) + u's';
    return QStringLiteral("0h 0m");
}

// A missing or null "users" gives an empty list, but any other kind that is no list throws.
// Elements that are not objects are skipped.
LeaderboardResult LeaderboardResult::fromJson(const Json& map, const std::optional<QString>& currentUserId) {
    LeaderboardResult r;
    if (const Json* users = present(map, "users")) {
        if (!users->is_array()) throw std::invalid_argument("\"users\" is not a list");
        for (const Json& item : *users)
            if (item.is_object()) r.users.append(LeaderboardUser::fromJson(item, currentUserId));
    }
    // Read by the same ownership rule as the rows, so being under "currentUser" does not by itself
    // set isCurrentUser.
    if (const Json* cu = present(map, "currentUser"); cu && cu->is_object())
        r.currentUser = LeaderboardUser::fromJson(*cu, currentUserId);
    if (const Json* p = present(map, "period")) r.period = json::textForm(*p);
    if (const Json* e = present(map, "exam")) r.exam = json::textForm(*e);
    // The fallback counts the rows kept above, not the elements received, so it has to come after
    // the loop.
    r.totalParticipants = record::integer(map, {"totalParticipants"}).value_or(int(r.users.size()));
    return r;
}

Json LeaderboardResult::toJson() const {
    Json out = Json::object();
    Json list = Json::array();
    for (const auto& u : users) list.push_back(u.toJson());
    out["users"] = list;
    out["currentUser"] = currentUser ? currentUser->toJson() : Json(nullptr);
    out["period"] = json::toStd(period);
    out["exam"] = exam ? Json(json::toStd(*exam)) : Json(nullptr);
    out["totalParticipants"] = totalParticipants;
    return out;
}
