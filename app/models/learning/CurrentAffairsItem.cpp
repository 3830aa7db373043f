/*
 * Converts one news item to and from JSON, with learning_text reading the text fields and
 * learning_dates handling the date in both directions.
 */
#include "models/learning/CurrentAffairsItem.h"

#include "models/learning/LearningDates.h"
#include "models/learning/LearningText.h"

CurrentAffairsItem CurrentAffairsItem::fromJson(const Json& map) {
    CurrentAffairsItem out;
    out.id = learning_text::text(map, {"id"});
    out.title = learning_text::text(map, {"title"});
    // "summary" wins when both are present; text that came as "content" is stored under "summary"
    // by toJson.
    out.summary = learning_text::text(map, {"summary", "content"});
    out.category = learning_text::text(map, {"category"}, QStringLiteral("National"));
    out.date = learning_dates::read(map, "date");
    return out;
}

Json CurrentAffairsItem::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["summary"] = json::toStd(summary);
    out["category"] = json::toStd(category);
    out["date"] = learning_dates::write(date);
    return out;
}
