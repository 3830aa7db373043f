/*
 * Reads a doubt in one of two readings and writes it in a form that either can read. The reading
 * only matters for the counts and "user", where a wrong kind throws or falls back; the other
 * fields are lenient in both.
 */
#include "models/learning/DoubtItem.h"

#include "core/StrictRead.h"
#include "models/learning/LearningDates.h"
#include "models/learning/LearningText.h"

namespace {

// Sets *present before every return, so the caller can tell a stated 0 from a missing key. A value
// of the wrong kind still counts as present.
int doubtCount(const Json& map, const char* key, DoubtItem::Reading reading, bool* present) {
    const Json* value = strict::field(map, key);
    *present = value != nullptr;
    if (!value) return 0;
    if (!value->is_number()) {
        if (reading == DoubtItem::Reading::Strict) strict::fail("doubt", key, "a number");
        return 0;
    }
    return strict::truncated(*value);
}

} // namespace

DoubtItem DoubtItem::fromJson(const Json& map, Reading reading) {
    if (!map.is_object()) throw json::ReadError("doubt: not an object");
    DoubtItem out;
    out.id = learning_text::text(map, {"id"});
    out.title = learning_text::text(map, {"title"}, QStringLiteral("Question / Doubt"));
    out.description = learning_text::text(map, {"description"});
    out.subject = learning_text::text(map, {"subject"}, QStringLiteral("General"));
    std::optional<QString> name;
    if (const Json* user = strict::field(map, "user")) {
        if (user->is_object()) name = learning_text::opt(*user, {"name"});
        else if (reading == Reading::Strict) strict::fail("doubt", "user", "an object");
    }
    // The flat name is tried only when the nested user gave none.
    if (!name) name = learning_text::opt(map, {"userName"});
    out.userName = name.value_or(QStringLiteral("Aspirant"));
    bool present = false;
    out.upvotes = doubtCount(map, "upvotes", reading, &present);
    out.answersCount = doubtCount(map, "answersCount", reading, &present);
    // The flag now belongs to "answersCount", as the second call overwrote the first. Only without
    // that key are the answers counted: a list of 3 gives 3.
    if (!present) {
        const Json* answers = strict::field(map, "answers");
        out.answersCount = answers && answers->is_array() ? int(answers->size()) : 0;
    }
    // Anything but a JSON true means unresolved, even in the strict reading.
    const auto resolved = map.find("isResolved");
    out.isResolved = resolved != map.end() && resolved->is_boolean() && resolved->get<bool>();
    out.createdAt = learning_dates::read(map, "createdAt");
    return out;
}

Json DoubtItem::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["description"] = json::toStd(description);
    out["subject"] = json::toStd(subject);
    // The name goes out nested and flat, so a reader of either form finds it.
    Json user = Json::object();
    user["name"] = json::toStd(userName);
    out["user"] = user;
    out["userName"] = json::toStd(userName);
    out["upvotes"] = upvotes;
    out["answersCount"] = answersCount;
    out["isResolved"] = isResolved;
    out["createdAt"] = learning_dates::write(createdAt);
    return out;
}
