/*
 * Builds an exam notice from records whose keys vary, and writes it back under one fixed set of
 * keys. Reading settles each field by a chain of fallbacks: the kind, the main link, the exam name
 * and the date each have their own order of keys. Some chains skip empty texts while others stop
 * at the first key present, so the two tests are not interchangeable. The kind is normalised on
 * reading and again when filtering.
 */
#include "models/exams/ExamAlertItem.h"

#include "core/Clock.h"
#include "core/StrictRead.h"
#include "models/dashboard/RecordText.h"

namespace {

std::optional<QString> alertText(const Json& map, std::string_view key) { return strict::anyText(map, key); }

// An empty text counts as missing here, whereas a plain alertText test accepts it.
bool alertHasText(const Json& map, std::string_view key) {
    const auto t = alertText(map, key);
    return t && !t->isEmpty();
}

// Turns "admit_card" into "ADMIT CARD". Applying it to its own result changes nothing, so written
// notices read back with the same kind.
QString alertKind(QString text) { return text.replace(u'_', u' ').toUpper(); }

} // namespace

ExamAlertItem ExamAlertItem::fromJson(const Json& map) {
    ExamAlertItem a;
    QString type = alertText(map, "type").value_or(QString());
    // Without a type, the kind is taken from the first of these fields that has text, so a notice
    // with both an admit card and a result link becomes "ADMIT CARD".
    if (type.isEmpty()) {
        if (alertHasText(map, "admitCardUrl"))
            type = QStringLiteral("ADMIT CARD");
        else if (alertHasText(map, "resultUrl"))
            type = QStringLiteral("RESULTS");
        else if (alertHasText(map, "answerKeyUrl"))
            type = QStringLiteral("ANSWER KEY");
        else if (alertHasText(map, "applicationStatus"))
            type = alertText(map, "applicationStatus").value_or(QString());
        else
            type = QStringLiteral("NOTIFICATION");
    }
    a.type = alertKind(type);
    a.applyOnlineUrl = alertText(map, "applyOnlineUrl");
    a.officialNotificationUrl = alertText(map, "officialNotificationUrl");
    // The two specific links are used only when they have text, but "link" wins over "url" as soon
    // as it is present, even if empty.
    if (alertHasText(map, "applyOnlineUrl"))
        a.url = a.applyOnlineUrl;
    else if (alertHasText(map, "officialNotificationUrl"))
        a.url = a.officialNotificationUrl;
    else if (const auto link = alertText(map, "link"))
        a.url = link;
    else
        a.url = alertText(map, "url");
    if (const auto end = alertText(map, "applicationEndDate")) a.applicationEndDate = record::parseIso(*end);
    a.id = alertText(map, "id").value_or(QString());
    a.title = alertText(map, "title").value_or(QStringLiteral("Exam Notice"));
    // Takes the first present of organization, examName and exam. An organization that is present
    // but empty still wins.
    a.examName = alertText(map, "organization")
                     .value_or(alertText(map, "examName").value_or(alertText(map, "exam").value_or(QStringLiteral("Govt"))));
    std::optional<QDateTime> date;
    for (const char* key : {"applicationStartDate", "createdAt", "date"})
        if (const auto text = alertText(map, key)) {
            // The first present key decides: if its text cannot be parsed, the later keys are not
            // tried and the current time is used. toJson writes only "date", the last of the
            // three, so a stored notice is read back through it.
            date = record::parseIso(*text);
            break;
        }
    a.date = date ? *date : Clock::current().now();
    a.shortDescription = alertText(map, "shortDescription");
    a.totalVacancies = strict::optInt(map, "exam notice", "totalVacancies");
    a.isSample = strict::boolean(map, "exam notice", "isSample", false);
    return a;
}

Json ExamAlertItem::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["title"] = json::toStd(title);
    out["examName"] = json::toStd(examName);
    out["type"] = json::toStd(type);
    // Dates are written as UTC instants: a local wall time read back costs a time-zone lookup each, which for a
    // year of stored notices is most of the page's first paint. The page shows them on the local day either way.
    out["date"] = json::toStd(record::isoText(date.toUTC()));
    // Optional fields are left out when unset, so they read back as unset; isSample is written
    // only when true because reading defaults it to false.
    if (url) out["url"] = json::toStd(*url);
    if (shortDescription) out["shortDescription"] = json::toStd(*shortDescription);
    if (totalVacancies) out["totalVacancies"] = *totalVacancies;
    if (applicationEndDate) out["applicationEndDate"] = json::toStd(record::isoText(applicationEndDate->toUTC()));
    if (applyOnlineUrl) out["applyOnlineUrl"] = json::toStd(*applyOnlineUrl);
    if (officialNotificationUrl) out["officialNotificationUrl"] = json::toStd(*officialNotificationUrl);
    if (isSample) out["isSample"] = true;
    return out;
}

bool ExamAlertItem::matchesFilter(const QString& filter) const {
    if (filter == u"ALL") return true;
    // The type field is public and may have been set without fromJson, so it is normalised again.
    // The filter is compared as given, case included: "ADMIT" matches "ADMIT CARD", and so does
    // "ADMIT CARDS".
    const QString kind = alertKind(type);
    return kind.contains(filter) || filter.contains(kind);
}
