/*
 * Converts a timetable slot between its JSON record and memory, and answers whether it falls on a
 * given day. On reading, each date goes through a quick parser for plain texts and, when that
 * gives nothing, through the general ISO parser. Only the day is kept, so writing puts it out
 * again as local midnight. Clock times stay as text and become minutes only on request.
 */
#include "models/timetable/TimetableSlot.h"

#include "core/StrictRead.h"
#include "models/dashboard/RecordText.h"

namespace {

constexpr std::string_view kSlotRecord = "timetable slot";

// The calendar day of the text as read: a zoned text is read in UTC, a plain one as local time.
// A plain text's day is the day written: it is read without building a local time, as that makes the C library
// look the zone up again for every date of every stored slot.
std::optional<QDate> slotPlainDate(const QString& raw) {
    const QString text = raw.trimmed();
    // The lengths are those of "2024-05-01" (10), "2024-05-01T09:30:00" (19) and
    // "2024-05-01T09:30:00.000" (23). The fixed positions used below rely on this check to stay
    // inside the text. With a "Z" at the end the last two are 20 and 24 long, so they are left to
    // parseIso.
    if (text.size() != 10 && text.size() != 19 && text.size() != 23) return std::nullopt;
    const QDate day = QDate::fromString(text.left(10), Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    if (text.size() == 10) return day;
    if (text[10] != u'T') return std::nullopt;
    // "HH:mm:ss" or "HH:mm:ss.zzz", read by hand: a format string is parsed anew for every date read.
    const auto number = [&](int at, int digits) {
        int n = 0;
        for (int i = at; i < at + digits; ++i) {
            // isDigit also accepts digits of other scripts, which lie above '9'; without the
            // second test the subtraction below would give wrong values. The -1 makes
            // QTime::isValid refuse the whole text.
            if (!text[i].isDigit() || text[i].unicode() > u'9') return -1;
            n = n * 10 + (text[i].unicode() - u'0');
        }
        return n;
    };
    if (text[13] != u':' || text[16] != u':' || (text.size() == 23 && text[19] != u'.')) return std::nullopt;
    const int hours = number(11, 2);
    const int minutes = number(14, 2);
    const int seconds = number(17, 2);
    const int millis = text.size() == 23 ? number(20, 3) : 0;
    if (!QTime::isValid(hours, minutes, seconds, millis)) return std::nullopt;
    return day;
}

std::optional<QDate> slotDate(const Json& map, std::string_view key) {
    const auto text = strict::anyText(map, key);
    if (!text) return std::nullopt;
    // Nothing from the quick parser does not mean a bad date, only that the general parser has to
    // decide.
    if (const auto plain = slotPlainDate(*text)) return plain;
    const auto when = record::parseIso(*text);
    if (!when) return std::nullopt;
    return when->date();
}

Json slotDateJson(const std::optional<QDate>& day) {
    if (!day) return nullptr;
    return json::toStd(record::isoText(record::localMidnight(*day)));
}

} // namespace

TimetableSlot TimetableSlot::fromJson(const Json& map) {
    TimetableSlot s;
    s.id = strict::anyText(map, "id").value_or(QString());
    s.subject = strict::anyText(map, "subject").value_or(QString());
    s.notes = strict::anyText(map, "notes").value_or(QString());
    s.location = strict::anyText(map, "location").value_or(QString());
    // The fallback is the member's own initial value, so the default colour is set in one place,
    // the struct; the two times below do the same.
    s.color = strict::anyText(map, "color").value_or(s.color);
    s.dayOfWeek = strict::integer(map, kSlotRecord, "dayOfWeek", 0);
    s.startTime = strict::anyText(map, "startTime").value_or(s.startTime);
    s.endTime = strict::anyText(map, "endTime").value_or(s.endTime);
    s.repeatWeekly = strict::boolean(map, kSlotRecord, "repeatWeekly", true);
    s.cancelled = strict::boolean(map, kSlotRecord, "cancelled", false);
    s.oneTimeDate = slotDate(map, "oneTimeDate");
    s.rangeStartDate = slotDate(map, "rangeStartDate");
    s.rangeEndDate = slotDate(map, "rangeEndDate");
    s.activeFrom = slotDate(map, "activeFrom");
    return s;
}

Json TimetableSlot::toJson() const {
    Json out = Json::object();
    out["id"] = json::toStd(id);
    out["subject"] = json::toStd(subject);
    out["notes"] = json::toStd(notes);
    out["location"] = json::toStd(location);
    out["color"] = json::toStd(color);
    out["dayOfWeek"] = dayOfWeek;
    out["startTime"] = json::toStd(startTime);
    out["endTime"] = json::toStd(endTime);
    out["repeatWeekly"] = repeatWeekly;
    out["cancelled"] = cancelled;
    out["oneTimeDate"] = slotDateJson(oneTimeDate);
    out["rangeStartDate"] = slotDateJson(rangeStartDate);
    out["rangeEndDate"] = slotDateJson(rangeEndDate);
    out["activeFrom"] = slotDateJson(activeFrom);
    return out;
}

// "09:30" gives 9 * 60 + 30 = 570. A part that is not a number counts as 0, so "x:30" gives 30 and
// "9:x" gives 540, while "09:30:00" has three parts and gives 0.
int TimetableSlot::minutesOf(const QString& text) {
    const QStringList parts = text.split(u':');
    if (parts.size() != 2) return 0;
    bool ok = false;
    const int hours = parts[0].toInt(&ok);
    int minutes = hours * 60;
    if (!ok) minutes = 0;
    const int extra = parts[1].toInt(&ok);
    if (ok) minutes += extra;
    return minutes;
}

// The order of the tests is the precedence: cancelled beats everything, a one-time date beats a
// range, and a range beats the weekly rule. Both ends of a range count as inside it. With only one
// end set the range is ignored and the weekly rule decides.
bool TimetableSlot::occursOn(const QDate& day) const {
    if (cancelled) return false;
    if (oneTimeDate) return day == *oneTimeDate;
    if (rangeStartDate && rangeEndDate) return *rangeStartDate <= day && day <= *rangeEndDate;
    if (!repeatWeekly) return false;
    // QDate counts Monday as 1 and Sunday as 7, the slot from 0, so a Wednesday (3) matches a
    // stored 2.
    if (day.dayOfWeek() != dayOfWeek + 1) return false;
    return !(activeFrom && day < *activeFrom);
}
