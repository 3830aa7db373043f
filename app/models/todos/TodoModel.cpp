/*
 * Builds to-dos from JSON, writes them back and makes changed copies. A priority has two sides, a
 * level and an optional custom label; reading derives both from the stored texts, and writing
 * stores the label that priorityString picks. The copy methods leave the original as it is and
 * return a new value.
 */
#include "models/todos/TodoModel.h"

#include "core/Clock.h"
#include "models/dashboard/RecordText.h"

// Without a creation time the to-do gets the current time of Clock, so a record lacking a readable
// "createdAt" is dated at the moment it is read.
TodoModel::TodoModel(QString id_, QString title_, TodoPriority priority_, bool completed_,
                     std::optional<QString> customPriority_, std::optional<QDateTime> dueDate_,
                     std::optional<QDateTime> createdAt_)
    : id(std::move(id_)), title(std::move(title_)), priority(priority_), customPriority(std::move(customPriority_)),
      completed(completed_), dueDate(std::move(dueDate_)),
      createdAt(createdAt_ ? *createdAt_ : Clock::current().now()) {}

// Case does not matter, and "urgent" counts as high. Other texts, custom labels among them, give
// medium, as does no text.
TodoPriority TodoModel::parsePriority(const std::optional<QString>& text) {
    if (!text) return TodoPriority::medium;
    const QString lower = text->toLower();
    if (lower == u"high" || lower == u"urgent") return TodoPriority::high;
    if (lower == u"low") return TodoPriority::low;
    return TodoPriority::medium;
}

QString TodoModel::levelLabel(TodoPriority level) {
    switch (level) {
    case TodoPriority::high: return QStringLiteral("High");
    case TodoPriority::low: return QStringLiteral("Low");
    case TodoPriority::medium: break;
    }
    return QStringLiteral("Medium");
}

QString TodoModel::priorityString() const {
    // Trimming only decides whether the label is blank; a label that is used comes back with its
    // spaces.
    if (customPriority && !customPriority->trimmed().isEmpty()) return *customPriority;
    return levelLabel(priority);
}

// An object or array counts as missing, so the caller's default applies; a number or boolean is
// passed on in its text form.
static std::optional<QString> todoTextOf(const Json& map, const char* key) {
    const Json* v = json::find(map, {key});
    if (!v || v->is_object() || v->is_array()) return std::nullopt;
    return json::textForm(*v);
}

// Only a string is taken as a date; a number is not read as a timestamp.
static std::optional<QDateTime> dateOf(const Json& map, const char* key) {
    const Json* v = json::find(map, {key});
    if (!v || !v->is_string()) return std::nullopt;
    return record::parseIso(json::textForm(*v));
}

TodoModel TodoModel::fromJson(const Json& map) {
    const std::optional<QString> idText = todoTextOf(map, "id");
    const QString id = idText ? *idText : QStringLiteral("todo_") + QString::number(Clock::current().nowMs());
    const QString title = todoTextOf(map, "title").value_or(QStringLiteral("Untitled Task"));
    const std::optional<QString> priorityText = todoTextOf(map, "priority");
    std::optional<QString> custom = todoTextOf(map, "customPriority");
    // A priority text outside the three levels becomes the custom label unless the record has one
    // of its own. "Urgent" gives the label "Urgent" with level high, "Exam" the label "Exam" with
    // level medium, and "HIGH" only the level.
    if (!custom && priorityText) {
        const QString lower = priorityText->toLower();
        if (lower != u"high" && lower != u"medium" && lower != u"low") custom = *priorityText;
    }
    // Only a JSON true counts; the text "true" or the number 1 leaves the to-do open.
    auto isTrue = [&](const char* key) {
        const auto it = map.is_object() ? map.find(key) : map.end();
        return map.is_object() && it != map.end() && it->is_boolean() && it->get<bool>();
    };
    const bool completed = isTrue("completed") || isTrue("isCompleted");
    return TodoModel(id, title, parsePriority(priorityText), completed, custom, dateOf(map, "dueDate"),
                     dateOf(map, "createdAt"));
}

Json TodoModel::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    // Upper case does no harm to the level, as parsePriority ignores case. The label's own
    // spelling survives under "customPriority", which fromJson looks at first.
    out["priority"] = json::toStd(priorityString().toUpper());
    out["customPriority"] = customPriority ? Json(json::toStd(*customPriority)) : Json(nullptr);
    out["completed"] = completed;
    out["dueDate"] = dueDate ? Json(json::toStd(record::isoText(*dueDate))) : Json(nullptr);
    out["createdAt"] = json::toStd(record::isoText(createdAt));
    return out;
}

// An argument left out keeps the old value. A new level does not remove a custom label, so
// priorityString goes on showing the label until withCustomPriority clears it.
TodoModel TodoModel::copyWith(const std::optional<QString>& newTitle, const std::optional<TodoPriority>& newPriority,
                              const std::optional<bool>& newCompleted) const {
    TodoModel copy = *this;
    if (newTitle) copy.title = *newTitle;
    if (newPriority) copy.priority = *newPriority;
    if (newCompleted) copy.completed = *newCompleted;
    return copy;
}

TodoModel TodoModel::withId(const QString& newId) const {
    TodoModel copy = *this;
    copy.id = newId;
    return copy;
}

TodoModel TodoModel::withCustomPriority(const std::optional<QString>& label) const {
    TodoModel copy = *this;
    copy.customPriority = label;
    return copy;
}
