#pragma once
// One doubt of the community board. A server answer is read strictly (a count that is not a number, or a
// "user" that is not an object, makes the record unreadable); what the store holds is read tolerantly, since
// the sync pull writes the server's raw objects there.
#include "core/Json.h"

#include <QDateTime>
#include <QString>

struct DoubtItem {
    QString id;
    QString title = QStringLiteral("Question / Doubt");
    QString description;
    QString subject = QStringLiteral("General");
    QString userName = QStringLiteral("Aspirant");
    int upvotes = 0;
    int answersCount = 0;
    bool isResolved = false;
    QDateTime createdAt;

    enum class Reading { Strict, Tolerant };
    // json::ReadError when strict and a field has the wrong kind (and for a non-object in both readings).
    [[nodiscard]] static DoubtItem fromJson(const Json& map, Reading reading = Reading::Strict);
    [[nodiscard]] Json toJson() const;
};
