/*
 * Converts journal entries between JSON and the model, and computes the streak and averages over a
 * list of them. Reading accepts several key names for the same field and fills gaps from related
 * fields, so the order of the reads matters: the content must be known before wentWell and
 * reflection, and the date before the id. toJson writes the entry under its alternative keys,
 * while toApiPayload writes a reduced form with substitutes for empty texts. The analytics group
 * entries by day key, not by exact time.
 */
#include "models/journal/StudyJournalEntryModel.h"

#include "core/Clock.h"
#include "models/dashboard/RecordText.h"

#include <QSet>

namespace {
struct MoodTexts {
    JournalMood mood;
    const char* value;
    const char* label;
    const char* emoji;
};
// The first row doubles as the fallback of textsOf, matching the default mood of fromString.
const MoodTexts kMoods[] = {
    {JournalMood::great, "GREAT", "Great", "\xF0\x9F\x98\x83"},
    {JournalMood::good, "GOOD", "Good", "\xF0\x9F\x98\x8A"},
    {JournalMood::okay, "OKAY", "Okay", "\xF0\x9F\x98\x90"},
    {JournalMood::bad, "BAD", "Bad", "\xF0\x9F\x98\x94"},
    {JournalMood::terrible, "TERRIBLE", "Terrible", "\xF0\x9F\x98\xAB"},
};
const MoodTexts& textsOf(JournalMood mood) {
    for (const auto& m : kMoods)
        if (m.mood == mood) return m;
    return kMoods[0];
}
} // namespace

namespace JournalMoods {
QString value(JournalMood mood) { return QString::fromUtf8(textsOf(mood).value); }
QString label(JournalMood mood) { return QString::fromUtf8(textsOf(mood).label); }
QString emoji(JournalMood mood) { return QString::fromUtf8(textsOf(mood).emoji); }
// Value and label match in any case and with outer spaces, so " good " is good. The emoji is
// compared with the untrimmed text and must match exactly. Unknown text gives great.
JournalMood fromString(const QString& text) {
    const QString key = text.toUpper().trimmed();
    for (const auto& m : kMoods)
        if (key == QString::fromUtf8(m.value) || key == QString::fromUtf8(m.label).toUpper() ||
            text == QString::fromUtf8(m.emoji))
            return m.mood;
    return JournalMood::great;
}
} // namespace JournalMoods

static QString firstText(const Json& map, json::Keys keys) {
    const Json* v = json::find(map, keys);
    return v ? json::textForm(*v) : QString();
}

StudyJournalEntryModel StudyJournalEntryModel::fromJson(const Json& map, const std::optional<QDateTime>& fallbackDate) {
    StudyJournalEntryModel e;
    std::optional<QDateTime> date;
    if (const Json* d = json::find(map, {"date"})) date = record::parseIso(json::textForm(*d));
    // An unreadable date is treated like a missing one: the caller's fallback comes next, then the
    // current time.
    e.date = date ? *date : fallbackDate ? *fallbackDate : Clock::current().now();
    e.mood = JournalMoods::fromString(json::has(map, "mood") ? firstText(map, {"mood"}) : QStringLiteral("GREAT"));
    e.content = firstText(map, {"content", "learned", "notes", "reflection"});
    // Each reads its own key first. The server keeps no "wentWell": its "gratitude" is what went well only when
    // it is not the learned text or the stock sentence that a save puts there when nothing went well.
    const bool hasWentWell = json::has(map, "wentWell"), hasGratitude = json::has(map, "gratitude");
    const QString gratitude = firstText(map, {"gratitude"});
    // Each of the two fields borrows from the other when its own key is missing, but wentWell does
    // so under the extra conditions below.
    e.gratitude = hasGratitude ? gratitude : firstText(map, {"wentWell"});
    if (hasWentWell)
        e.wentWell = firstText(map, {"wentWell"});
    else if (hasGratitude && gratitude != e.content && gratitude != QString::fromUtf8(kDefaultGratitude))
        e.wentWell = gratitude;
    e.toImprove = firstText(map, {"improvement", "toImprove", "canImprove"});
    // An entry without its own reflection repeats the content, which may itself have come from any
    // of the keys tried above.
    e.reflection = json::has(map, "reflection") ? firstText(map, {"reflection"}) : e.content;
    const Json* id = json::find(map, {"id", "_id"});
    // The made-up id depends only on the date, so the same dated record gets the same id on each
    // reading, and two records with the same date-time share one.
    e.id = id ? json::textForm(*id) : QStringLiteral("j_") + QString::number(e.date.toMSecsSinceEpoch());
    e.energyLevel = record::integer(map, {"energyLevel"}).value_or(4);
    e.productivityScore = record::integer(map, {"productivityScore"}).value_or(8);
    // Every number field is checked, also those that an earlier key makes unused.
    const auto studied = record::number(map, {"studiedHours"});
    const auto study = record::number(map, {"studyHours"});
    const auto minutes = record::number(map, {"durationMinutes"});
    // Hours win over minutes, and studiedHours over studyHours. With only durationMinutes 90 the
    // result is 1.5.
    e.studyHours = studied ? *studied : study ? *study : minutes ? *minutes / 60.0 : 0;
    return e;
}

QString StudyJournalEntryModel::dayKey() const { return record::dayKey(date); }

bool StudyJournalEntryModel::isClearedPlaceholder() const {
    // All five fields must match exactly; an entry with the same texts but another mood or score
    // is an ordinary one.
    return content == u"Cleared" && reflection == u"Cleared" && mood == JournalMood::okay && energyLevel == 1 &&
           productivityScore == 1;
}

Json StudyJournalEntryModel::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    // Only the day is written, so the time of day is lost and reading back gives local midnight.
    out["date"] = json::toStd(dayKey());
    out["mood"] = json::toStd(JournalMoods::value(mood));
    out["content"] = json::toStd(content);
    // The same text goes out under both names, as toImprove does with "improvement", so readers of
    // either key find it.
    out["learned"] = json::toStd(content);
    out["wentWell"] = json::toStd(wentWell);
    out["toImprove"] = json::toStd(toImprove);
    out["gratitude"] = json::toStd(gratitude);
    out["improvement"] = json::toStd(toImprove);
    out["reflection"] = json::toStd(reflection.isEmpty() ? content : reflection);
    out["energyLevel"] = energyLevel;
    out["productivityScore"] = productivityScore;
    out["studyHours"] = studyHours;
    return out;
}

Json StudyJournalEntryModel::toApiPayload() const {
    // Trimming first makes a text of spaces count as empty in all the choices below.
    const QString c = content.trimmed(), r = reflection.trimmed(), w = wentWell.trimmed(), g = gratitude.trimmed(),
                  t = toImprove.trimmed();
    // The body is never empty: it takes the first text among content, reflection and wentWell,
    // then the improvement with a prefix, and last a fixed sentence. With only toImprove "sleep"
    // it becomes "To improve: sleep".
    QString body = !c.isEmpty() ? c : !r.isEmpty() ? r : w;
    if (body.isEmpty())
        body = t.isEmpty() ? QStringLiteral("Daily study reflection completed.") : QStringLiteral("To improve: ") + t;
    // wentWell takes the place of gratitude in the payload, and the key is left out when both are
    // empty.
    const QString thanks = !w.isEmpty() ? w : g;
    Json out = Json::object();
    out["date"] = json::toStd(dayKey());
    out["content"] = json::toStd(body);
    out["mood"] = json::toStd(JournalMoods::value(mood));
    if (!thanks.isEmpty()) out["gratitude"] = json::toStd(thanks);
    if (!t.isEmpty()) out["improvement"] = json::toStd(t);
    out["reflection"] = json::toStd(r.isEmpty() ? body : r);
    out["energyLevel"] = energyLevel;
    out["productivityScore"] = productivityScore;
    return out;
}

namespace JournalAnalytics {

int calculateStreak(const QList<StudyJournalEntryModel>& entries) {
    if (entries.isEmpty()) return 0;
    QSet<QString> days;
    // The set merges several entries of one day, so they count once.
    for (const auto& e : entries) days.insert(e.dayKey());
    const QDate today = Clock::current().now().date();
    QDate cursor;
    if (days.contains(record::dayKey(today)))
        cursor = today;
    else if (days.contains(record::dayKey(today.addDays(-1))))
        cursor = today.addDays(-1);
    else
        return 0;
    int count = 0;
    // Walks back one day at a time and stops at the first gap, so the order of the entries does
    // not matter.
    while (days.contains(record::dayKey(cursor))) {
        ++count;
        cursor = cursor.addDays(-1);
    }
    return count;
}

double calculateAvgEnergy(const QList<StudyJournalEntryModel>& entries) {
    if (entries.isEmpty()) return 0;
    qint64 sum = 0;
    for (const auto& e : entries) sum += e.energyLevel;
    // The empty list was returned above, so the size is not zero. Converting the sum first keeps
    // the fraction: 3 and 4 give 3.5.
    return double(sum) / entries.size();
}

double calculateAvgProductivity(const QList<StudyJournalEntryModel>& entries) {
    if (entries.isEmpty()) return 0;
    qint64 sum = 0;
    for (const auto& e : entries) sum += e.productivityScore;
    return double(sum) / entries.size();
}

} // namespace JournalAnalytics
