/*
 * Reads and writes one target exam and derives its progress fraction and paintable colour. The
 * stored fields stay close to the record: the colour remains text and the percentage is not
 * limited on reading. progress and colorValue do the limiting and parsing when asked, so code that
 * uses the raw fields must expect values outside the usual range.
 */
#include "models/exams/ExamCountdown.h"

#include "constants/RecordColors.h"
#include "core/Clock.h"
#include "core/ColorText.h"
#include "core/StrictRead.h"
#include "models/dashboard/RecordText.h"

#include <algorithm>

namespace {
constexpr std::string_view kExamRecord = "exam";
}

ExamCountdown ExamCountdown::fromJson(const Json& map) {
    ExamCountdown e;
    e.id = strict::anyText(map, "id").value_or(QString());
    e.title = strict::anyText(map, "title").value_or(QString());
    std::optional<QDateTime> date;
    if (const auto text = strict::anyText(map, "examDate")) date = record::parseIso(*text);
    e.examDate = date ? *date : Clock::current().now();
    e.isPrimary = strict::boolean(map, kExamRecord, "isPrimary", false);
    if (const Json* list = strict::field(map, "subjects")) {
        if (!list->is_array()) strict::fail(kExamRecord, "subjects", "an array");
        for (const Json& item : *list) {
            const QString subject = json::textForm(item);
            // Entries whose text form is empty are dropped, so the list can be shorter than the
            // array.
            if (!subject.isEmpty()) e.subjects.append(subject);
        }
    }
    e.color = strict::anyText(map, "color");
    e.notes = strict::anyText(map, "notes").value_or(QString());
    e.syllabusProgress = strict::integer(map, kExamRecord, "syllabusProgress", 0);
    return e;
}

Json ExamCountdown::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    // The date is written in the form it was read, UTC with Z or local without, so its zone kind
    // survives a round trip.
    out["examDate"] = json::toStd(record::isoText(examDate));
    out["isPrimary"] = isPrimary;
    Json list = Json::array();
    for (const QString& s : subjects) list.push_back(json::toStd(s));
    out["subjects"] = std::move(list);
    // An exam without a colour is written with the unset colour, so after a round trip color holds
    // a text instead of none.
    out["color"] = json::toStd(color.value_or(colorText::toHex(recordcolor::kExamUnset)));
    out["notes"] = json::toStd(notes);
    out["syllabusProgress"] = syllabusProgress;
    return out;
}

// Dividing by 100.0 keeps the fraction: 45 gives 0.45, while 130 is held at 1.
double ExamCountdown::progress() const { return std::clamp(syllabusProgress / 100.0, 0.0, 1.0); }

std::optional<QRgb> ExamCountdown::colorValue() const {
    if (!color) return std::nullopt;
    // Every "#" goes, not only a leading one.
    QString digits = *color;
    digits.remove(QLatin1Char('#'));
    // Only six digits are accepted: "#1E88E5" passes, while "#FFF" and an eight-digit text with
    // alpha give none.
    if (digits.size() != 6) return std::nullopt;
    return colorText::parse(digits);
}
