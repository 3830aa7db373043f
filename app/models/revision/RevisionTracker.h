#pragma once
// One revision tracker: one subject (under an optional parent subject) of one exam, with its topics.
// Its id is the server's, or "local_rev_" + epoch milliseconds while it exists only on this device.
// A tracker built here carries the progress of its topics; one read from JSON keeps the progress it carried.
#include "models/revision/RevisionTopic.h"

#include <QList>
#include <QString>

class RevisionTracker {
public:
    static inline const QString kLocalPrefix = QStringLiteral("local_rev_");

    QString id;
    QString exam;
    QString subject;
    QString parentSubject;
    int progress = 0;
    QList<RevisionTopic> topics;

    // Throws json::ReadError when a value has the wrong kind ("progress" not a number, "topics" not an array,
    // a topic that fails). Elements of "topics" that are not objects are skipped.
    static RevisionTracker fromJson(const Json& map);
    // "id", "exam", "subject", "parentSubject", "progress", "topics".
    [[nodiscard]] Json toJson() const;
    // The same tracker with these topics and their progress.
    [[nodiscard]] RevisionTracker copyWith(QList<RevisionTopic> topics) const;

    // Done stages over possible stages (5 per item), as a percentage rounded half away from zero. An item is a
    // topic without subtopics, or one subtopic (the topic's own flags then do not count).
    [[nodiscard]] static int calcProgress(const QList<RevisionTopic>& topics);
    [[nodiscard]] bool isLocal() const { return id.startsWith(kLocalPrefix); }

    bool operator==(const RevisionTracker&) const = default;
};
