// The AI study coach ("/assistant/chat"): answers from what the app sent and the account's own data, in the
// coach's small notation, so every formatting rule shows up. "Add a task: "<title>" today|tomorrow" creates
// that to-do. More than 5 questions of one account within 60 s answer 429; STRIVORA_DEV_ASSISTANT_DOWN=1
// answers 503 to every question.
#include "DevRoutes.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <memory>
#include <optional>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

// One handler turns a question into a fixed-layout reply filled with the account's own figures. It
// checks the user, the outage switch and the rate limit first, then creates a to-do if the
// question asks for one, and last collects to-dos and study minutes for the text. Question times
// are kept per user in a hash owned by the registered route, apart from DevState.
constexpr int kCoachRateLimit = 5;
constexpr qint64 kCoachRateWindowMs = 60'000;

// Adds up seconds and divides once at the end, so two sessions of 90 s give 3 minutes, where
// rounding each one down would give 2.
int coachStudyMinutesToday(DevState& state, const QString& userId) {
    const Json& sessions = state.userDoc(userId, QStringLiteral("study-sessions"));
    if (!sessions.is_array()) return 0;
    const QDate today = QDate::currentDate();
    qint64 seconds = 0;
    for (const Json& s : sessions) {
        if (!s.is_object()) continue;
        const QDateTime at =
            QDateTime::fromString(json::str(s, {"completedAt", "endedAt", "startedAt"}), Qt::ISODateWithMs);
        // Stamps may be in UTC, so they are moved to local time before the comparison with the
        // local date. Entries without a readable stamp are skipped.
        if (!at.isValid() || at.toLocalTime().date() != today) continue;
        // "duration" counts in seconds; "durationMinutes" is the fallback, so 25 becomes 1500.
        seconds += json::integer(s, {"duration"}, json::integer(s, {"durationMinutes"}, 0) * 60);
    }
    return int(seconds / 60);
}

QStringList coachTodosFor(DevState& state, const QString& userId, const QDate& day) {
    QStringList out;
    // operator[] adds an empty entry for a user without to-dos; the array test below then returns
    // an empty list.
    const Json& todos = state.todosByUser[userId];
    if (!todos.is_array()) return out;
    const QString key = day.toString(Qt::ISODate);
    for (const Json& t : todos) {
        if (!t.is_object()) continue;
        const QString date = json::str(t, {"date"});
        // The first ten characters of an ISO stamp are its date, as in "2024-05-01T09:00".
        const QString due = json::str(t, {"dueDate"}).left(10);
        if (date == key || due == key) out << json::str(t, {"title"});
    }
    return out;
}

// "Add a task: "<title>" today" or "... tomorrow": the to-do it made, or nothing.
std::optional<QString> coachCreateTask(DevState& state, const QString& userId, const QString& question) {
    // The anchor demands the command at the very start, and the word boundary refuses text such as
    // "todayish". The title cannot contain a double quote.
    static const QRegularExpression pattern(QStringLiteral(R"re(^Add a task:\s*"([^"]+)"\s*(today|tomorrow)\b)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(question);
    if (!m.hasMatch()) return std::nullopt;
    const QString title = m.captured(1).trimmed();
    // A title of blanks matches the pattern but is empty once trimmed, so it creates nothing.
    if (title.isEmpty()) return std::nullopt;
    const QDate day = QDate::currentDate().addDays(m.captured(2).compare(u"tomorrow", Qt::CaseInsensitive) == 0 ? 1 : 0);
    Json& todos = state.todosByUser[userId];
    if (!todos.is_array()) todos = Json::array();
    // Due at nine in the morning local time but stored in UTC: 09:00 at UTC+2 is written as 07:00.
    const QDateTime due(day, QTime(9, 0));
    todos.push_back(Json{{"id", json::toStd(state.newId(QStringLiteral("todo_")))},
                         {"title", json::toStd(title)},
                         {"priority", "MEDIUM"},
                         {"completed", false},
                         {"date", json::toStd(day.toString(Qt::ISODate))},
                         {"dueDate", json::toStd(due.toUTC().toString(Qt::ISODateWithMs))},
                         {"createdAt", json::toStd(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))}});
    return title;
}

ScriptedResponse coachChat(DevState& state, QHash<QString, QList<qint64>>& asked, const RecordedRequest& r) {
    const QString userId = state.userFor(r);
    if (userId.isEmpty()) return ScriptedResponse::json(401, {{"message", "Unauthorized"}});
    if (qEnvironmentVariable("STRIVORA_DEV_ASSISTANT_DOWN") == u"1")
        return ScriptedResponse::json(503, {{"message", "The assistant is down for maintenance"}});
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<qint64>& times = asked[userId];
    // Keeps just the last 60 s; a question exactly 60,000 ms old no longer counts.
    times.removeIf([now](qint64 t) { return now - t >= kCoachRateWindowMs; });
    // The sixth question within the window is refused before its time is noted, so repeated
    // refusals do not prolong the wait.
    if (times.size() >= kCoachRateLimit) return ScriptedResponse::json(429, {{"message", "Too many requests"}});
    // Counted before the text is looked at, so an empty question uses up one of the five, while a
    // 503 does not.
    times.append(now);

    const Json body = r.json();
    const QString question = json::str(body, {"message"}).trimmed();
    if (question.isEmpty()) return ScriptedResponse::json(400, {{"message", "A question is required"}});
    const Json* history = json::find(body, {"history"});
    // Only the number of turns is used, which lets the app's developer see that the history
    // arrived.
    const qsizetype turns = history && history->is_array() ? qsizetype(history->size()) : 0;

    Json actions = Json::array();
    // Must run before the to-dos are gathered below, so that a task added for today already shows
    // up in the same reply.
    if (const std::optional<QString> created = coachCreateTask(state, userId, question))
        actions.push_back(json::toStd(QStringLiteral("Created to-do: ") + *created));

    const QStringList todos = coachTodosFor(state, userId, QDate::currentDate());
    QString reply = QStringLiteral("### About \"") + question + QStringLiteral("\"\n");
    reply += QStringLiteral("- History turns received: ") + QString::number(turns) + QStringLiteral("\n");
    reply += QStringLiteral("- Study minutes today: **") + QString::number(coachStudyMinutesToday(state, userId)) +
             QStringLiteral("**\n");
    reply += QStringLiteral("- To-dos for today: ") +
             (todos.isEmpty() ? QStringLiteral("*none yet*") : todos.join(QStringLiteral(", "))) + QStringLiteral("\n\n");
    reply += QStringLiteral("## Your next steps\n");
    reply += QStringLiteral("1. Review the **weakest topic** first\n");
    reply += QStringLiteral("2. Run one timed set with `25 min` focus\n");
    reply += QStringLiteral("3. Log what you *missed* in your error notebook\n");
    return ScriptedResponse::json(200, {{"reply", json::toStd(reply)}, {"actions", actions}});
}

void installCoachRoutes(TestServer& server, DevState& state) {
    // The hash has to outlive this function, and copies of the handler must count together, so
    // they share it through the pointer.
    auto asked = std::make_shared<QHash<QString, QList<qint64>>>();
    server.route("POST", "/assistant/chat",
                 [&state, asked](const RecordedRequest& r) { return coachChat(state, *asked, r); });
}

} // namespace

STRIVORA_DEV_ROUTES(coach, installCoachRoutes);
