#pragma once
// One in-app notification as the server sends it. The stored feed ("svo_cached_notifications") is a list of
// toJson() maps, so that form must stay readable by fromJson().
#include "core/Json.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <optional>

class AppNotification {
public:
    QString id;
    QString title;
    QString body;
    QString type = QStringLiteral("GENERAL"); // free text; the views recognise some values case-insensitively
    bool isRead = false;
    QDateTime createdAt; // local time, or UTC when the text said so
    std::optional<QString> link;

    // Tolerant reader: text fields take any present, non-null value in text form (7 -> "7"); "message" stands
    // in for a missing "body"; an absent or unparsable "createdAt" is the current time.
    // Throws std::runtime_error when "isRead" is neither a boolean nor null: a feed that disagrees with
    // itself about read state is not trusted.
    static AppNotification fromJson(const Json& map);
    // Exactly "id", "title", "body", "type", "isRead", "createdAt" (ISO-8601, "Z" for UTC) and "link" (or
    // null).
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] AppNotification copyWith(std::optional<bool> isRead = std::nullopt) const;

    // ISO-8601 as written by toJson: "2025-03-05T21:07:00.000" (local) or "2025-03-05T21:07:00.000Z" (UTC).
    static QString isoText(const QDateTime& time);
    // Parses ISO-8601 text; a time with an offset becomes UTC, one without stays local. Invalid when
    // unparsable.
    static QDateTime parseIso(const QString& text);

    bool operator==(const AppNotification& other) const = default;
};

Q_DECLARE_METATYPE(AppNotification)
