#pragma once
// A bug report or feature suggestion the user sent, as listed and as stored in "svo_cached_my_reports".
// A copy the server has not received yet carries the id "rep_local_" + epoch milliseconds.
#include "models/reports/ReportAuthor.h"
#include "models/reports/ReportMessage.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <optional>

class ReportItem {
public:
    QString id;
    std::optional<QString> userId;
    QString type = QStringLiteral("BUG"); // "BUG" or "SUGGESTION"
    QString title;
    QString description;
    std::optional<QString> imageUrl; // the stored screenshot reference
    std::optional<QString> pageUrl;
    QString status = QStringLiteral("OPEN"); // upper case
    QDateTime createdAt;
    std::optional<QDateTime> eta;
    std::optional<QDateTime> etaUpdatedAt;
    QString conversationStatus = QStringLiteral("NONE"); // "NONE", "OPEN" or "CLOSED"
    std::optional<QDateTime> conversationOpenedAt;
    std::optional<QDateTime> conversationClosedAt;
    std::optional<ReportAuthor> assignedTo;
    std::optional<ReportAuthor> user;
    QList<ReportMessage> messages;
    int messageCount = 0;
    // An unsent copy's client request id: every try of that report goes under it, so the server makes it once.
    // Stored as "clientRequestId" on unsent copies only.
    std::optional<QString> clientRequestId;

    [[nodiscard]] bool isBug() const { return type == u"BUG"; }
    [[nodiscard]] bool hasConversation() const { return conversationStatus != u"NONE"; }
    [[nodiscard]] bool isConversationOpen() const { return conversationStatus == u"OPEN"; }
    // A copy kept on the device because sending it failed.
    [[nodiscard]] bool isUnsent() const { return id.startsWith(QLatin1String("rep_local_")); }

    // Tolerant: never fails; missing or unreadable values take their defaults.
    static ReportItem fromJson(const Json& map);
    // All eighteen keys, nulls included, and an unsent copy's request id; the stored form, which fromJson reads
    // back unchanged.
    [[nodiscard]] Json toJson() const;

    // ISO-8601 with milliseconds; "Z" for a UTC time, no offset for a local one.
    static QString isoText(const QDateTime& time);
    // A time with a zone or offset is kept in UTC, one without stays local; invalid when unparsable.
    static QDateTime parseIso(const QString& text);

    bool operator==(const ReportItem& other) const = default;
};

Q_DECLARE_METATYPE(ReportItem)
