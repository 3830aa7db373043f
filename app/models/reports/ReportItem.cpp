/*
 * Converts reports, their messages and their authors between JSON and typed values. Reading goes
 * through two small helpers, one for texts and one for dates built on it, so a value of an
 * unexpected type is converted or treated as absent instead of throwing. Required fields then get
 * defaults and optional ones stay unset. Writing uses the same key names and passes all dates
 * through isoText().
 */
#include "models/reports/ReportItem.h"

#include "core/Clock.h"
#include "core/IsoTime.h"

#include <QRegularExpression>
#include <QTimeZone>

namespace {

// A present (not null) value in its text form.
std::optional<QString> textAt(const Json& map, std::string_view key) {
    // Takes any JSON type, so a numeric id 42 is read as the text "42".
    if (const Json* v = json::find(map, {key})) return json::textForm(*v);
    return std::nullopt;
}

// An unreadable date gives the same result as an absent one, so callers need only one fallback for
// both.
std::optional<QDateTime> dateAt(const Json& map, std::string_view key) {
    const auto text = textAt(map, key);
    if (!text) return std::nullopt;
    const QDateTime parsed = ReportItem::parseIso(*text);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

Json optionalText(const std::optional<QString>& v) { return v ? Json(json::toStd(*v)) : Json(nullptr); }
Json optionalDate(const std::optional<QDateTime>& v) {
    return v ? Json(json::toStd(ReportItem::isoText(*v))) : Json(nullptr);
}

} // namespace

// ---- ReportAuthor ----

ReportAuthor ReportAuthor::fromJson(const Json& map) {
    ReportAuthor a;
    a.id = textAt(map, "id").value_or(QString());
    a.name = textAt(map, "name").value_or(QStringLiteral("Anonymous"));
    a.email = textAt(map, "email");
    a.avatar = textAt(map, "avatar");
    return a;
}

Json ReportAuthor::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["name"] = json::toStd(name);
    if (email) out["email"] = json::toStd(*email);
    if (avatar) out["avatar"] = json::toStd(*avatar);
    return out;
}

// ---- ReportMessage ----

ReportMessage ReportMessage::fromJson(const Json& map) {
    ReportMessage m;
    m.id = textAt(map, "id").value_or(QString());
    m.body = textAt(map, "body");
    // The creation time is not optional, so a missing or unreadable one becomes the moment of
    // reading; reading the same JSON again later gives a different time.
    m.createdAt = dateAt(map, "createdAt").value_or(Clock::current().now());
    m.deletedAt = dateAt(map, "deletedAt");
    const Json* author = json::find(map, {"author"});
    if (author && author->is_object()) {
        m.author = ReportAuthor::fromJson(*author);
    } else {
        // Without an author map the name is "User"; a map that merely lacks a name gets
        // "Anonymous" from ReportAuthor instead.
        m.author.id = QString();
        m.author.name = QStringLiteral("User");
    }
    return m;
}

Json ReportMessage::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["body"] = optionalText(body);
    out["createdAt"] = json::toStd(ReportItem::isoText(createdAt));
    // An unset deletion time leaves its key out, whereas an unset body is written as null.
    if (deletedAt) out["deletedAt"] = json::toStd(ReportItem::isoText(*deletedAt));
    out["author"] = author.toJson();
    return out;
}

// ---- ReportItem ----

QString ReportItem::isoText(const QDateTime& time) {
    if (!time.isValid()) return {};
    // Only a UTC time gets the "Z". Times of any other kind are converted to the device's zone and
    // written without an offset: 10:00 at +05:30 on a device set to UTC becomes 04:30 with no
    // suffix.
    if (time.timeSpec() == Qt::UTC) return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + u'Z';
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime ReportItem::parseIso(const QString& text) { return isotime::parseLenient(text); }

ReportItem ReportItem::fromJson(const Json& map) {
    ReportItem r;
    r.id = textAt(map, "id").value_or(QString());
    r.userId = textAt(map, "userId");
    // There are only two types: "suggestion" in any case is kept, and everything else, including a
    // missing type, becomes "BUG".
    r.type = textAt(map, "type").value_or(QString()).toUpper() == u"SUGGESTION" ? QStringLiteral("SUGGESTION")
                                                                                  : QStringLiteral("BUG");
    r.title = textAt(map, "title").value_or(QString());
    r.description = textAt(map, "description").value_or(QString());
    r.imageUrl = textAt(map, "imageUrl");
    r.pageUrl = textAt(map, "pageUrl");
    r.status = textAt(map, "status").value_or(QStringLiteral("OPEN")).toUpper();
    r.createdAt = dateAt(map, "createdAt").value_or(Clock::current().now());
    r.eta = dateAt(map, "eta");
    r.etaUpdatedAt = dateAt(map, "etaUpdatedAt");
    r.conversationStatus = textAt(map, "conversationStatus").value_or(QStringLiteral("NONE")).toUpper();
    r.conversationOpenedAt = dateAt(map, "conversationOpenedAt");
    r.conversationClosedAt = dateAt(map, "conversationClosedAt");
    if (const Json* a = json::find(map, {"assignedTo"}); a && a->is_object()) r.assignedTo = ReportAuthor::fromJson(*a);
    if (const Json* u = json::find(map, {"user"}); u && u->is_object()) r.user = ReportAuthor::fromJson(*u);
    if (const Json* list = json::find(map, {"messages"}); list && list->is_array())
        for (const Json& item : *list)
            if (item.is_object()) r.messages.append(ReportMessage::fromJson(item));
    // The listed messages give the starting count, so this must follow the loop that fills them.
    r.messageCount = int(r.messages.size());
    if (const Json* count = json::find(map, {"_count"}); count && count->is_object()) {
        if (const auto text = textAt(*count, "messages")) {
            bool ok = false;
            const int n = text->trimmed().toInt(&ok);
            // The server's own total wins when it reads as a whole number, as the list may hold
            // only part of the conversation: 2 listed messages with a total of 7 give 7, while a
            // total of "many" leaves 2.
            if (ok) r.messageCount = n;
        }
    }
    // Asked after the other fields are filled, since isUnsent() judges the report as read. A
    // report that does not count as unsent drops the key even if the JSON has one.
    if (r.isUnsent()) r.clientRequestId = textAt(map, "clientRequestId");
    return r;
}

Json ReportItem::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["userId"] = optionalText(userId);
    out["type"] = json::toStd(type);
    out["title"] = json::toStd(title);
    out["description"] = json::toStd(description);
    out["imageUrl"] = optionalText(imageUrl);
    out["pageUrl"] = optionalText(pageUrl);
    out["status"] = json::toStd(status);
    // Not guarded like the optional dates: an invalid time would be written as an empty text, not
    // null.
    out["createdAt"] = json::toStd(isoText(createdAt));
    out["eta"] = optionalDate(eta);
    out["etaUpdatedAt"] = optionalDate(etaUpdatedAt);
    out["conversationStatus"] = json::toStd(conversationStatus);
    out["conversationOpenedAt"] = optionalDate(conversationOpenedAt);
    out["conversationClosedAt"] = optionalDate(conversationClosedAt);
    out["assignedTo"] = assignedTo ? assignedTo->toJson() : Json(nullptr);
    out["user"] = user ? user->toJson() : Json(nullptr);
    Json list = Json::array();
    for (const auto& m : messages) list.push_back(m.toJson());
    out["messages"] = list;
    Json count = Json::object();
    // Nested the way fromJson() expects it, so a total larger than the listed messages survives
    // storing and reading back.
    count["messages"] = messageCount;
    out["_count"] = count;
    // Applies the same condition as reading, so the id disappears from the JSON once the report no
    // longer counts as unsent, even if the field is still set.
    if (clientRequestId && isUnsent()) out["clientRequestId"] = json::toStd(*clientRequestId);
    return out;
}

