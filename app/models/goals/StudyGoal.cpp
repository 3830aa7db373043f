/*
 * Reads and writes a study goal and gives its progress as a fraction. Missing texts keep the
 * defaults declared in the struct, and numbers go through the strict record reads. Completion
 * follows the status text alone, so a goal can have progress 1 and still not count as completed.
 */
#include "models/goals/StudyGoal.h"

#include "models/dashboard/RecordText.h"

#include <algorithm>

StudyGoal StudyGoal::fromJson(const Json& map) {
    StudyGoal g;
    // Takes any JSON value as its text form. Passing the member itself as fallback keeps its
    // declared default.
    auto text = [&](const char* key, const QString& fallback) {
        const Json* v = json::find(map, {key});
        return v ? json::textForm(*v) : fallback;
    };
    g.id = text("id", QString());
    g.title = text("title", QString());
    g.type = text("type", g.type);
    g.targetValue = record::number(map, {"targetValue"}).value_or(1.0);
    g.currentValue = record::number(map, {"currentValue"}).value_or(0.0);
    g.unit = text("unit", g.unit);
    g.frequency = text("frequency", g.frequency);
    g.status = text("status", g.status);
    if (const Json* s = json::find(map, {"subject"})) g.subject = json::textForm(*s);
    return g;
}

Json StudyGoal::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["type"] = json::toStd(type);
    out["targetValue"] = double(targetValue);
    out["currentValue"] = double(currentValue);
    out["unit"] = json::toStd(unit);
    out["frequency"] = json::toStd(frequency);
    out["status"] = json::toStd(status);
    // The key is always written, with null standing for no subject.
    out["subject"] = subject ? Json(json::toStd(*subject)) : Json(nullptr);
    return out;
}

double StudyGoal::progress() const {
    // A zero or negative target would make the ratio meaningless, so it counts as no progress.
    // Otherwise 3 of 4 gives 0.75 and 5 of 4 is held at 1.
    if (targetValue <= 0) return 0;
    return std::clamp(currentValue / targetValue, 0.0, 1.0);
}
