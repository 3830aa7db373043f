#pragma once
// The exam checklist's items: a two-level to-do list, the same JSON form in the cache and on the wire.
#include "core/Json.h"

#include <QList>
#include <QString>

struct ChecklistSubtopic {
    QString name;
    bool isCompleted = false;

    // A wrong type in "isCompleted" throws json::ReadError.
    static ChecklistSubtopic fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

struct ChecklistTopic {
    QString name;
    bool isCompleted = false;
    QList<ChecklistSubtopic> subtopics;

    // A wrong type in "isCompleted" or "subtopics" throws json::ReadError; items of "subtopics" that are not
    // objects are skipped.
    static ChecklistTopic fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
};

namespace checklist {
// The share done as a whole percentage (halves away from zero): an item with sub-items counts its sub-items,
// one without counts once.
[[nodiscard]] int computeProgress(const QList<ChecklistTopic>& topics);
[[nodiscard]] Json toJson(const QList<ChecklistTopic>& topics);
} // namespace checklist
