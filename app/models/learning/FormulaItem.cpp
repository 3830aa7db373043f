/*
 * Converts a formula card to and from JSON through learning_text, so numbers and other values are
 * accepted as text.
 */
#include "models/learning/FormulaItem.h"

#include "models/learning/LearningText.h"

FormulaItem FormulaItem::fromJson(const Json& map) {
    FormulaItem out;
    out.id = learning_text::text(map, {"id"});
    out.title = learning_text::text(map, {"title"});
    out.formula = learning_text::text(map, {"formula"});
    out.subject = learning_text::text(map, {"subject"}, QStringLiteral("Mathematics"));
    out.description = learning_text::opt(map, {"description"});
    out.example = learning_text::opt(map, {"example"});
    return out;
}

Json FormulaItem::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["formula"] = json::toStd(formula);
    out["subject"] = json::toStd(subject);
    // Null marks a field the card doesn't have, and fromJson turns it back into nullopt rather
    // than an empty text.
    out["description"] = learning_text::optionalJson(description);
    out["example"] = learning_text::optionalJson(example);
    return out;
}
