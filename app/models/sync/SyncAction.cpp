/*
 * Writes an outbox action as JSON and reads it back strictly. Required and optional texts go
 * through two helpers that differ only on a missing or null value: one throws, the other gives
 * nullopt. Every refusal passes through unreadable(), so the messages share one prefix. Reading
 * stops at the first bad member and returns no partly filled action.
 */
#include "models/sync/SyncAction.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <cmath>
#include <stdexcept>

namespace {

// Milliseconds and no zone: the text stands for local time, which is how parseIso() takes a text
// without a designator.
const QString createdAtFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

[[noreturn]] void unreadable(const std::string& why) {
    throw std::runtime_error("outbox action " + why);
}

std::string typeName(const Json& v) {
    return v.type_name();
}

QString requiredText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) unreadable(std::string("has no \"") + key + "\"");
    if (!it->is_string()) unreadable(std::string("\"") + key + "\" is " + typeName(*it) + ", not text");
    return json::fromStd(it->get<std::string>());
}

std::optional<QString> optionalActionText(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) unreadable(std::string("\"") + key + "\" is " + typeName(*it) + ", not text");
    return json::fromStd(it->get<std::string>());
}

// Any ISO-8601 form: with or without fractions (of any length), a zone designator or an offset, or a date
// alone.
QDateTime parseIso(const QString& text) {
    // The steps below bring the text into a form Qt reads. "2026-03-07 10:00:00.123456Z" loses its
    // last three digits, then gets its "T", and parses as "2026-03-07T10:00:00.123Z".
    QString t = text.trimmed();
    // Qt reads at most milliseconds; longer fractions (microseconds) are cut to three digits.
    static const QRegularExpression longFraction(QStringLiteral("(\\.\\d{3})\\d+"));
    t.replace(longFraction, QStringLiteral("\\1"));
    // Index 10 is the place right after a ten-character date; the size check lets a date alone
    // pass without reading beyond its end.
    if (t.size() > 10 && t.at(10) == QLatin1Char(' ')) t[10] = QLatin1Char('T');
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(t, Qt::ISODate);
    return parsed;
}

} // namespace

Json SyncAction::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["endpoint"] = json::toStd(endpoint);
    out["method"] = json::toStd(method);
    // A payload that is not an object is written as null, because fromJson refuses any other kind.
    out["payload"] = payload.is_object() ? payload : Json(nullptr);
    out["createdAt"] = json::toStd(createdAt.toLocalTime().toString(createdAtFormat));
    out["localId"] = localId ? Json(json::toStd(*localId)) : Json(nullptr);
    out["attempts"] = attempts;
    out["lastError"] = lastError ? Json(json::toStd(*lastError)) : Json(nullptr);
    // These three are left out when unknown, whereas localId and lastError are written as null;
    // fromJson reads both forms as nullopt.
    if (userId) out["userId"] = json::toStd(*userId);
    if (requestId) out["requestId"] = json::toStd(*requestId);
    if (texts) out["texts"] = json::toStd(*texts);
    return out;
}

SyncAction SyncAction::fromJson(const Json& json) {
    // Must come before the lookups, which need an object to search for members.
    if (!json.is_object()) unreadable("is " + typeName(json) + ", not an object");
    SyncAction action;
    action.id = requiredText(json, "id");
    action.endpoint = requiredText(json, "endpoint");
    action.method = requiredText(json, "method");

    if (const auto it = json.find("payload"); it != json.end() && !it->is_null()) {
        if (!it->is_object()) unreadable("\"payload\" is " + typeName(*it) + ", not an object");
        action.payload = *it;
    }

    const QString createdAt = requiredText(json, "createdAt");
    const QDateTime parsed = parseIso(createdAt);
    if (!parsed.isValid())
        unreadable("\"createdAt\" is not an ISO-8601 date-time: " + json::toStd(createdAt));
    // A text with a zone or offset is moved to local time here, so createdAt keeps its instant and
    // is local whatever form was stored.
    action.createdAt = parsed.toLocalTime();

    action.localId = optionalActionText(json, "localId");

    if (const auto it = json.find("attempts"); it != json.end() && !it->is_null()) {
        if (!it->is_number()) unreadable("\"attempts\" is " + typeName(*it) + ", not a number");
        const double value = it->get<double>();
        // The range is checked on the double, before the narrowing: converting a double outside
        // the int range is undefined. NaN and infinity are caught by isfinite().
        if (!std::isfinite(value) || value > 2147483647.0 || value < -2147483648.0)
            unreadable("\"attempts\" is out of range");
        // A fraction is cut toward zero, so 2.7 attempts become 2.
        action.attempts = it->is_number_integer() ? int(it->get<qint64>()) : int(std::trunc(value));
    }

    action.lastError = optionalActionText(json, "lastError");
    action.userId = optionalActionText(json, "userId");
    action.requestId = optionalActionText(json, "requestId");
    action.texts = optionalActionText(json, "texts");
    return action;
}
