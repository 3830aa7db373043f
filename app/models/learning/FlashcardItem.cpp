/*
 * Converts a card to and from JSON, accepting two names for the front, back and category; the
 * first name listed wins when both are present.
 */
#include "models/learning/FlashcardItem.h"

#include "models/learning/LearningText.h"

FlashcardItem FlashcardItem::fromJson(const Json& map) {
    FlashcardItem out;
    out.id = learning_text::text(map, {"id"});
    out.front = learning_text::text(map, {"front", "question"});
    out.back = learning_text::text(map, {"back", "answer"});
    out.category = learning_text::opt(map, {"category", "subject"});
    out.mnemonic = learning_text::opt(map, {"mnemonic"});
    return out;
}

Json FlashcardItem::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["front"] = json::toStd(front);
    out["question"] = json::toStd(front);
    out["back"] = json::toStd(back);
    out["answer"] = json::toStd(back);
    // Written under "category" even if it came as "subject"; an absent value becomes null, which
    // reads back as absent.
    out["category"] = learning_text::optionalJson(category);
    out["mnemonic"] = learning_text::optionalJson(mnemonic);
    return out;
}
