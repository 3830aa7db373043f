/*
 * Converts notifications between JSON and their in-memory form, with dates kept as ISO text.
 * fromJson and toJson rely on parseIso and isoText as a pair: UTC is written with a "Z" and read
 * back as UTC, local time is written bare and read back as local.
 */
#include "models/notifications/AppNotification.h"

#include "core/Clock.h"

#include <stdexcept>

namespace {
std::optional<QString> textOf(const Json& map, std::string_view key) {
    if (const Json* v = json::find(map, {key})) return json::textForm(*v);
    return std::nullopt;
}
} // namespace

AppNotification AppNotification::fromJson(const Json& map) {
    AppNotification n;
    n.id = textOf(map, "id").value_or(QString());
    n.title = textOf(map, "title").value_or(QString());
    // "message" is used only when "body" gives no value; an empty "body" is kept as it is.
    n.body = textOf(map, "body").value_or(textOf(map, "message").value_or(QString()));
    n.type = textOf(map, "type").value_or(QStringLiteral("GENERAL"));
    if (const Json* read = json::find(map, {"isRead"})) {
        if (!read->is_boolean())
            throw json::ReadError("\"isRead\" is not a boolean: " + json::dump(*read));
        n.isRead = read->get<bool>();
    }
    QDateTime created;
    if (const auto text = textOf(map, "createdAt")) created = parseIso(*text);
    // Covers both an absent date and one that parseIso could not read, as created is invalid in
    // either case.
    n.createdAt = created.isValid() ? created : Clock::current().now();
    n.link = textOf(map, "link");
    return n;
}

Json AppNotification::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["body"] = json::toStd(body);
    out["type"] = json::toStd(type);
    out["isRead"] = isRead;
    out["createdAt"] = json::toStd(isoText(createdAt));
    out["link"] = link ? Json(json::toStd(*link)) : Json(nullptr);
    return out;
}

AppNotification AppNotification::copyWith(std::optional<bool> read) const {
    AppNotification copy = *this;
    // Without a value the copy keeps the present read state.
    if (read) copy.isRead = *read;
    return copy;
}

QString AppNotification::isoText(const QDateTime& time) {
    if (!time.isValid()) return {};
    if (time.timeSpec() == Qt::UTC)
        return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
    // A time of some other kind, such as one with a fixed offset, is converted to local first,
    // because the text carries no offset.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime AppNotification::parseIso(const QString& text) {
    QDateTime parsed = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!parsed.isValid()) return {};
    // Must be tested before the conversion, or bare times would turn into UTC.
    // "2025-03-05T21:07:00+05:30" is not local and becomes 15:37 UTC.
    if (parsed.timeSpec() == Qt::LocalTime) return parsed;
    return parsed.toUTC();
}
