#pragma once
// One queued server mutation of the outbox. Stored as the JSON text of toJson(), one element per action.
#include "core/Json.h"

#include <QDateTime>
#include <QString>
#include <optional>

struct SyncAction {
    QString id;
    QString endpoint;
    QString method;               // "POST", "PUT", "PATCH", "DELETE"; anything else is replayed as GET
    Json payload;                 // an object, or null
    QDateTime createdAt;          // local time
    std::optional<QString> localId;
    int attempts = 0; // failed sends that may have reached the server (a connection was made)
    std::optional<QString> lastError;
    // The account that queued it; absent for actions queued before accounts were recorded (they belong to
    // whoever signs in next). Written as the ninth member "userId" only when known.
    std::optional<QString> userId;
    // A create's client request id: sent with its first try and with every replay, so a server that already made
    // the record answers with it instead of making a second one. Written as "requestId" only when known.
    std::optional<QString> requestId;
    // The texts the server also knows its record by (a revision tracker's exam, parent subject and subject, as
    // RecordNames::textsKey joins them), for a change whose body does not carry them (a save, a deletion): it
    // goes in its order with every other change of a record of the same texts. Written as "texts" only when known.
    std::optional<QString> texts;

    // All eight members always written (nulls included), "createdAt" as local ISO-8601 without a zone;
    // then "userId", "requestId" and "texts" when known.
    [[nodiscard]] Json toJson() const;
    // Throws std::runtime_error (with a readable message) when a required member is missing, of the wrong
    // type, or "createdAt" does not parse.
    static SyncAction fromJson(const Json& json);
};
