// The in-app notification feed ("/notifications..."), its live event stream ("/notifications/stream"), the
// push device registry ("/push/devices"), and an admin endpoint to push a notification into the open streams:
//
//   POST /dev/notify  {"title": "Hi", "body": "...", "type": "EXAM", "link": "/exam-alerts", "userId": "u1"}
//
// "title" is required; "type" (default "GENERAL"), "link" and "userId" are optional. Without "userId" every
// account gets the notification. It is added to the feed(s) and sent to every open stream as
// "event: notification" (streams are not told apart by account), so a running app shows it at once.
// Answers 201 {"notification": {...}, "streams": n}. Like every route here it is reachable on 127.0.0.1 only
// (the server listens on loopback). From a shell:
//   curl -X POST http://127.0.0.1:8787/dev/notify -d '{"title":"Hi","body":"Live"}'
//
// The stream is authorised by the "Authorization: Bearer" header only (a token in the URL is refused), greets
// with "event: hello" and then carries what /dev/notify pushes. Each account's feed starts with samples.
#include "DevRoutes.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUrl>

using testing_support::RecordedRequest;
using testing_support::ScriptedResponse;
using testing_support::TestServer;

namespace {

const QString kStreamPath = QStringLiteral("/notifications/stream");
constexpr int kNotificationDefaultLimit = 60;

struct NotificationState {
    QHash<QString, Json> feedByUser;             // user id -> array, newest first
    QHash<QString, QSet<QString>> devicesByUser; // user id -> registered push tokens
    int nextId = 1;
};

NotificationState& notificationState() {
    static NotificationState state;
    return state;
}


std::string notificationIsoNow(qint64 offsetSeconds = 0) {
    return json::toStd(QDateTime::currentDateTimeUtc().addSecs(offsetSeconds).toString(Qt::ISODateWithMs));
}

Json makeNotification(const std::string& title, const std::string& body, const std::string& type,
                      const Json& link, qint64 ageSeconds = 0) {
    return Json{{"id", "ntf_" + std::to_string(notificationState().nextId++)},
                {"title", title},
                {"body", body},
                {"type", type},
                {"isRead", false},
                {"createdAt", notificationIsoNow(-ageSeconds)},
                {"link", link}};
}

// The account's feed, with a few samples the first time it is asked for.
Json& feedOf(const QString& userId) {
    auto& feeds = notificationState().feedByUser;
    auto it = feeds.find(userId);
    if (it == feeds.end()) {
        Json feed = Json::array();
        feed.push_back(makeNotification("🔥 5-day streak!",
                                        "You studied five days in a row. Keep it going today.", "STREAK",
                                        nullptr, 20 * 60));
        feed.push_back(makeNotification("SSC CGL exam alert", "The official notice for SSC CGL is out.",
                                        "EXAM", "/exam-alerts", 3 * 3600));
        Json welcome = makeNotification("Welcome to Strivora", "Your study companion is ready.", "GENERAL",
                                        nullptr, 26 * 3600);
        welcome["isRead"] = true;
        feed.push_back(welcome);
        it = feeds.insert(userId, feed);
    }
    return *it;
}

// The id of "/notifications/<id>[/...]" as sent (one percent-encoded segment).
QString idFromPath(const RecordedRequest& request) {
    QString raw = request.rawPath;
    const QString marker = QStringLiteral("/notifications/");
    const qsizetype at = raw.indexOf(marker);
    if (at < 0) return {};
    raw = raw.mid(at + marker.size());
    return QUrl::fromPercentEncoding(raw.section(QLatin1Char('/'), 0, 0).toUtf8());
}

int unreadIn(const Json& feed) {
    int n = 0;
    for (const Json& entry : feed)
        n += entry.value("isRead", false) ? 0 : 1;
    return n;
}

void installNotificationRoutes(TestServer& server, DevState& state) {
    server.route("GET", "/notifications", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        bool ok = false;
        int limit = r.queryItem(QStringLiteral("limit")).toInt(&ok);
        if (!ok || limit <= 0) limit = kNotificationDefaultLimit;
        const Json& feed = feedOf(user);
        Json items = Json::array();
        for (size_t i = 0; i < feed.size() && int(i) < limit; ++i)
            items.push_back(feed[i]);
        return ScriptedResponse::json(200, Json{{"items", items}, {"total", feed.size()}});
    });

    server.route("GET", "/notifications/unread-count", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        return ScriptedResponse::json(200, Json{{"count", unreadIn(feedOf(user))}});
    });

    server.route("PATCH", "/notifications/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        if (!r.rawPath.endsWith(QLatin1String("/read")))
            return ScriptedResponse::json(404, Json{{"message", "Not found"}});
        const std::string id = json::toStd(idFromPath(r));
        for (Json& entry : feedOf(user))
            if (entry.value("id", std::string()) == id) {
                entry["isRead"] = true;
                return ScriptedResponse::json(200, Json{{"ok", true}});
            }
        return ScriptedResponse::json(404, Json{{"message", "Notification not found"}});
    });

    server.route("POST", "/notifications/mark-all-read", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        for (Json& entry : feedOf(user))
            entry["isRead"] = true;
        return ScriptedResponse::json(200, Json{{"ok", true}});
    });

    server.route("DELETE", "/notifications/*", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const std::string id = json::toStd(idFromPath(r));
        Json& feed = feedOf(user);
        Json kept = Json::array();
        for (const Json& entry : feed)
            if (entry.value("id", std::string()) != id) kept.push_back(entry);
        const bool removed = kept.size() != feed.size();
        feed = kept;
        return removed ? ScriptedResponse::json(200, Json{{"ok", true}})
                       : ScriptedResponse::json(404, Json{{"message", "Notification not found"}});
    });

    server.route("GET", kStreamPath, [&state](const RecordedRequest& r) {
        // Tokens in URLs end up in logs: the stream takes the header only.
        if (!r.queryItem(QStringLiteral("token")).isEmpty())
            return ScriptedResponse::json(400,
                                          Json{{"message", "Send the token in the Authorization header"}});
        if (state.userFor(r).isEmpty()) return devUnauthorized();
        ScriptedResponse stream = ScriptedResponse::eventStream();
        stream.body = "event: hello\ndata: {\"ok\":true}\n\n";
        return stream;
    });

    server.route("POST", "/push/devices", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const Json body = r.json();
        const QString token = json::str(body, {"token"});
        if (token.isEmpty()) return ScriptedResponse::json(400, Json{{"message", "token is required"}});
        notificationState().devicesByUser[user].insert(token);
        return ScriptedResponse::json(201, Json{{"ok", true}});
    });

    server.route("DELETE", "/push/devices", [&state](const RecordedRequest& r) {
        const QString user = state.userFor(r);
        if (user.isEmpty()) return devUnauthorized();
        const QString token = json::str(r.json(), {"token"});
        notificationState().devicesByUser[user].remove(token);
        return ScriptedResponse::json(200, Json{{"ok", true}});
    });

    server.route("POST", "/dev/notify", [&server, &state](const RecordedRequest& r) {
        const Json body = r.json();
        const std::string title = json::toStd(json::str(body, {"title"}));
        if (title.empty()) return ScriptedResponse::json(400, Json{{"message", "title is required"}});
        const Json* link = json::find(body, {"link"});
        const Json notification =
            makeNotification(title, json::toStd(json::str(body, {"body", "message"})),
                             json::toStd(json::str(body, {"type"}, QStringLiteral("GENERAL"))),
                             link ? Json(json::textForm(*link).toStdString()) : Json(nullptr));
        const QString only = json::str(body, {"userId"});
        QSet<QString> users;
        if (!only.isEmpty()) {
            users.insert(only);
        } else {
            for (const DevAccount& account : state.accountsByEmail)
                users.insert(account.id);
            for (auto it = notificationState().feedByUser.cbegin();
                 it != notificationState().feedByUser.cend(); ++it)
                users.insert(it.key());
        }
        for (const QString& user : users) {
            Json& feed = feedOf(user);
            feed.insert(feed.begin(), notification);
        }
        const int streams = server.openStreamCount(kStreamPath);
        server.pushEvent("event: notification\ndata: " + json::dumpBytes(notification) + "\n\n", kStreamPath);
        return ScriptedResponse::json(201, Json{{"notification", notification}, {"streams", streams}});
    });
}

} // namespace

STRIVORA_DEV_ROUTES(notifications, installNotificationRoutes);
