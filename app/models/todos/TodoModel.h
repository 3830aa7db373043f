#pragma once
// One to-do of the home dashboard. Its stored form ("svo_store_todos") keeps the label, not the level, under
// "priority": a custom label survives a write and a read, and the level is parsed back from it.
#include "core/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

enum class TodoPriority { high, medium, low };

class TodoModel {
public:
    TodoModel(QString id, QString title, TodoPriority priority, bool completed,
              std::optional<QString> customPriority = std::nullopt, std::optional<QDateTime> dueDate = std::nullopt,
              std::optional<QDateTime> createdAt = std::nullopt);

    // Reads a stored record or a server to-do; every key is optional, wrong types fall back to the defaults.
    static TodoModel fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] TodoModel copyWith(const std::optional<QString>& title = std::nullopt,
                                     const std::optional<TodoPriority>& priority = std::nullopt,
                                     const std::optional<bool>& completed = std::nullopt) const;
    // A copy under another id (the server's, once the outbox has sent the create).
    [[nodiscard]] TodoModel withId(const QString& id) const;
    // A copy with another custom label (none clears it).
    [[nodiscard]] TodoModel withCustomPriority(const std::optional<QString>& label) const;

    // The custom label when it is not blank, else "High", "Medium" or "Low".
    [[nodiscard]] QString priorityString() const;
    static TodoPriority parsePriority(const std::optional<QString>& text);
    static QString levelLabel(TodoPriority level);

    QString id;
    QString title;
    TodoPriority priority;
    std::optional<QString> customPriority;
    bool completed;
    std::optional<QDateTime> dueDate;
    QDateTime createdAt;
};

using TodoList = QList<TodoModel>;
