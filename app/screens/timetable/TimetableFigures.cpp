/*
 * Turns class slots into dated entries for a 42-day window and derives from them the hour rows,
 * the scroll offset, the week's figures and the texts on show. rebuildClassSlots comes first: it
 * gives each occurrence its texts, local times and status, and the row, scroll and week functions
 * then filter or sum that list. Sorting and row placement read the 12-hour start text back through
 * parseTimeToMinutes, so that parser and the texts written must agree. The current time is passed
 * in, so a status is only as fresh as the last rebuild.
 */
#include "screens/timetable/TimetableFigures.h"

#include "core/ColorText.h"
#include "models/exams/ExamCountdown.h"
#include "services/timetable/TimetableService.h"
#include "theme/AppColors.h"

#include <QSet>
#include <algorithm>
#include <vector>

// Monday comes first because formatDateFull indexes the list with dayOfWeek() - 1, and Qt numbers
// Monday as 1.
const QStringList& TimetableFigures::weekdayLabels() {
    static const QStringList kLabels{QStringLiteral("MON"), QStringLiteral("TUE"), QStringLiteral("WED"), QStringLiteral("THU"),
                                     QStringLiteral("FRI"), QStringLiteral("SAT"), QStringLiteral("SUN")};
    return kLabels;
}

const QStringList& TimetableFigures::monthNames() {
    static const QStringList kNames{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
                                    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                                    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return kNames;
}

// Drops every '#' before parsing, so the text may come with or without one; a text that does not
// parse gives the unset slot colour.
QRgb TimetableFigures::colorOf(const QString& text) {
    QString digits = text;
    digits.remove(u'#');
    return colorText::parse(digits).value_or(AppColors::Unset::timetableSlot);
}

namespace {

// Local date-times for the days of one build. Each local conversion makes the C library look the zone up again,
// and a window holds hundreds of entries; so the offset is read once per midnight, and a day whose offset holds
// until the next midnight builds its times with that offset. A day with a change of clock time converts each
// time on its own, as before.
class TimetableLocalDays {
public:
    // Stores days + 1 midnights, since at() compares a day's offset with the next day's: 43 days
    // need indices 0 to 43.
    TimetableLocalDays(const QDate& first, int days) : _first(first) {
        _offsets.reserve(days + 1);
        for (int i = 0; i <= days; ++i) _offsets.append(QDateTime(first.addDays(i), QTime(0, 0)).offsetFromUtc());
    }

    // A day outside the stored range, or one whose two midnights differ, takes the ordinary local
    // conversion, so a miss costs time and not the result.
    [[nodiscard]] QDateTime at(const QDate& day, const QTime& time) const {
        const qint64 i = _first.daysTo(day);
        if (i >= 0 && i + 1 < _offsets.size() && _offsets[i] == _offsets[i + 1])
            return QDateTime(day, time, Qt::OffsetFromUTC, _offsets[i]);
        return QDateTime(day, time);
    }

private:
    QDate _first;
    QList<int> _offsets;
};

} // namespace

QList<TimetableClassEntry> TimetableFigures::rebuildClassSlots(const QList<TimetableSlot>& slotList, const QDate& selected,
                                                               const QDateTime& now) {
    QList<TimetableClassEntry> out;
    if (!selected.isValid()) return out;
    const QDate first = selected.addDays(-7);
    // One day more than the window, as an overnight entry ends on the day after.
    const TimetableLocalDays local(first, kWindowDays + 1);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // What an entry takes from its slot is the same on every day of the window: each slot's texts, minutes and
    // colour are worked out once rather than once per day it occurs on. The slots are put in order of their start
    // once (stably, as TimetableService::slotsFor orders each day's), so a day keeps them in that order.
    // (The texts of a slot wait for its first day in the window: most one-time slots of a year have none.)
    struct Prepared {
        // Points into slotList, so it is valid only during this call.
        const TimetableSlot* slot;
        int start;
        int end;
        bool ready = false;
        TimetableClassEntry entry; // the day's fields left out
    };
    std::vector<Prepared> prepared;
    prepared.reserve(size_t(slotList.size()));
    for (const TimetableSlot& slot : slotList)
        if (!slot.cancelled) prepared.push_back(Prepared{&slot, slot.startMinutes(), slot.endMinutes(), false, {}}); // a cancelled one never occurs
    std::stable_sort(prepared.begin(), prepared.end(), [](const Prepared& a, const Prepared& b) { return a.start < b.start; });
    const QString upcoming = QStringLiteral("Upcoming");
    const QString completed = QStringLiteral("Completed");
    const QString inProgress = QStringLiteral("In Progress");
    const QString midnight = QStringLiteral("12:00 AM");
    const QString nextSuffix = QStringLiteral("_next");
    for (int i = 0; i < kWindowDays; ++i) {
        // Calendar days, so a change of clock time in between never skips or repeats a day.
        const QDate day = first.addDays(i);
        for (Prepared& p : prepared) {
            if (!p.slot->occursOn(day)) continue;
            if (!p.ready) {
                const TimetableSlot& slot = *p.slot;
                TimetableClassEntry& e = p.entry;
                e.id = slot.id;
                e.originalId = slot.id;
                e.subject = slot.subject;
                e.topic = slot.notes.isEmpty() ? QStringLiteral("Class Session") : slot.notes;
                e.startTime = TimetableService::to12Hour(slot.startTime);
                e.endTime = TimetableService::to12Hour(slot.endTime);
                e.duration = TimetableService::formatDuration(p.start, p.end);
                e.room = slot.location.isEmpty() ? QStringLiteral("Study Session") : slot.location;
                e.color = colorOf(slot.color);
                // Equal times count as overnight too: 22:00 to 06:00 gives 1320 >= 360, and 09:00
                // to 09:00 is a class of 24 hours.
                e.isOvernight = p.start >= p.end;
                p.ready = true;
            }
            const bool overnight = p.entry.isOvernight;
            // A copy, so the date, times and status set below stay out of the prepared entry that
            // the next day starts from.
            TimetableClassEntry e = p.entry;
            e.date = day;
            // The clamp keeps the minutes within 00:00 to 23:59, as a count of 1440 would give an
            // invalid QTime.
            e.startDateTime = local.at(day, QTime::fromMSecsSinceStartOfDay(std::clamp(p.start, 0, 1439) * 60000));
            e.endDateTime = local.at(overnight ? day.addDays(1) : day, QTime::fromMSecsSinceStartOfDay(std::clamp(p.end, 0, 1439) * 60000));
            const qint64 startMs = e.startDateTime.toMSecsSinceEpoch();
            const qint64 endMs = e.endDateTime.toMSecsSinceEpoch();
            // Both bounds are inclusive: at the exact start or end the class is in progress.
            if (nowMs < startMs) e.status = upcoming;
            else if (nowMs > endMs) e.status = completed;
            else e.status = inProgress;
            out.append(e);
            // The continuation keeps the date-times, duration and status of the whole class, so a
            // sum over entries must skip it or count the class twice. On the window's last day it
            // is dated one day past the window.
            if (overnight) {
                TimetableClassEntry next = e;
                next.id = p.slot->id + nextSuffix;
                next.date = day.addDays(1);
                next.startTime = midnight;
                next.originalStartTime = e.startTime;
                next.isContinuation = true;
                out.append(next);
            }
        }
    }
    return out;
}

// Unsorted, a day keeps the build order: continuations from the evening before come first, as they
// were appended while that day was handled, then the day's own classes by start. The stable sort
// leaves entries with equal start times in that order.
QList<TimetableClassEntry> TimetableFigures::entriesOn(const QList<TimetableClassEntry>& entries, const QDate& day,
                                                       bool sortedByStart) {
    QList<TimetableClassEntry> out;
    for (const auto& e : entries)
        if (e.date == day) out.append(e);
    if (sortedByStart)
        std::stable_sort(out.begin(), out.end(), [](const TimetableClassEntry& a, const TimetableClassEntry& b) {
            return parseTimeToMinutes(a.startTime) < parseTimeToMinutes(b.startTime);
        });
    return out;
}

// Whole-number division picks the row: 9:45 AM is 585 minutes and lands in row 9, a continuation's
// 12:00 AM in row 0.
QList<TimetableClassEntry> TimetableFigures::entriesInRow(const QList<TimetableClassEntry>& dayEntries, int hour) {
    QList<TimetableClassEntry> out;
    for (const auto& e : dayEntries)
        if (parseTimeToMinutes(e.startTime) / 60 == hour) out.append(e);
    return out;
}

// Two entries take 2 * 56 + 8 = 120; an empty hour takes 40 rather than the 8 the formula would
// give.
int TimetableFigures::rowHeight(int entryCount) {
    return entryCount == 0 ? kEmptyRowHeight : entryCount * kEntryHeight + kRowSpacing;
}

// Adds up the heights of the rows before the target hour, so a busy early morning pushes the
// offset further down. An empty day that is not today gives 8 * 40 = 320, less 12 = 308.
int TimetableFigures::scrollOffset(const QList<TimetableClassEntry>& entries, const QDate& selected, const QDateTime& now,
                                   int maximum) {
    const int target = selected == now.date() ? now.time().hour() : 8;
    const auto day = entriesOn(entries, selected, false);
    int offset = 0;
    for (int h = 0; h < target; ++h) offset += rowHeight(int(entriesInRow(day, h).size()));
    if (offset > 20) offset -= 12;
    // A negative maximum is raised to 0 first, since std::clamp needs an upper bound no lower than
    // its lower one.
    return std::clamp(offset, 0, std::max(0, maximum));
}

TimetableWeekFigures TimetableFigures::weekFigures(const QList<TimetableClassEntry>& entries, const QDate& selected) {
    TimetableWeekFigures f;
    f.totalClasses = int(entries.size());
    const QDate monday = mondayOf(selected);
    const QDate sunday = monday.addDays(6);
    qint64 minutes = 0;
    QSet<QString> subjects;
    for (const auto& e : entries) {
        // The list spans six weeks, so other weeks' entries are dropped here; a continuation would
        // add its class's full length again.
        if (e.isContinuation || e.date < monday || e.date > sunday) continue;
        minutes += e.startDateTime.secsTo(e.endDateTime) / 60;
        // Trimmed and lower-cased, so "Physics" and " physics" count as one subject; a blank one
        // is not counted.
        const QString subject = e.subject.trimmed().toLower();
        if (!subject.isEmpty()) subjects.insert(subject);
    }
    f.plannedHours = QString::number(double(minutes) / 60.0, 'f', 1) + u'h';
    f.subjects = int(subjects.size());
    return f;
}

// Reads "1:30 PM" as 13 * 60 + 30 = 810 and "12:00 AM" as 0. A part that is not a number counts as
// 0, and a missing minute part does too. Ranges are not checked, so a caller that needs a real
// time of day must clamp, as timeOf12Hour does.
int TimetableFigures::parseTimeToMinutes(const QString& text) {
    const QStringList parts = text.trimmed().split(u' ');
    const QStringList hm = parts.value(0).split(u':');
    bool ok = false;
    int hours = hm.value(0).toInt(&ok);
    if (!ok) hours = 0;
    int minutes = hm.size() > 1 ? hm[1].toInt(&ok) : 0;
    if (hm.size() > 1 && !ok) minutes = 0;
    const bool pm = parts.size() > 1 && parts[1].toUpper() == QStringLiteral("PM");
    if (pm && hours != 12) hours += 12;
    if (!pm && hours == 12) hours = 0;
    return hours * 60 + minutes;
}

// The remainder is 0 at midnight and noon, which a 12-hour clock writes as 12: hour 0 gives "12:00
// AM", 13 gives "01:00 PM".
QString TimetableFigures::formatMatrixHour(int hour) {
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:00 %2").arg(h12, 2, 10, QLatin1Char('0')).arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// The month list starts at index 0, hence the - 1; value() gives an empty month instead of failing
// for an invalid date, whose month is 0.
QString TimetableFigures::formatDateShort(const QDate& date) {
    return QStringLiteral("%1 %2 %3").arg(date.day()).arg(monthNames().value(date.month() - 1)).arg(date.year());
}

QString TimetableFigures::formatDateFull(const QDate& date) {
    return weekdayLabels().value(date.dayOfWeek() - 1) + QStringLiteral(", ") + formatDateShort(date);
}

// Unlike the matrix labels, the hour is not padded: 09:05 gives "9:05 AM".
QString TimetableFigures::formatTimeOfDay(const QTime& time) {
    const int h12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(h12)
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.hour() >= 12 ? QStringLiteral("PM") : QStringLiteral("AM"));
}

// An end at or before the start is taken to fall on the next day: 22:00 to 06:30 gives 390 - 1320
// + 1440 = 510 minutes, "8h 30m (Ends Tomorrow)". Equal times give "24h 00m" with the same suffix.
// Seconds are ignored.
QString TimetableFigures::calculateDuration(const QTime& start, const QTime& end) {
    const int s = start.hour() * 60 + start.minute();
    const int e = end.hour() * 60 + end.minute();
    const bool overnight = s >= e;
    const int d = e - s + (overnight ? 1440 : 0);
    const int h = d / 60, m = d % 60;
    QString text;
    if (h == 0) text = QString::number(m) + u'm';
    else if (m == 0) text = QString::number(h) + QStringLiteral("h 00m");
    else text = QStringLiteral("%1h %2m").arg(h).arg(m);
    if (overnight) text += QStringLiteral(" (Ends Tomorrow)");
    return text;
}

// Qt numbers days 1 to 7 from Monday, so a Wednesday moves back 2 days and a Sunday 6, staying in
// the week it ends.
QDate TimetableFigures::mondayOf(const QDate& date) { return date.addDays(1 - date.dayOfWeek()); }

// Only Sunday's year is shown, so a week that crosses New Year carries the new year.
QString TimetableFigures::weekLabel(const QDate& date) {
    const QDate mon = mondayOf(date);
    const QDate sun = mon.addDays(6);
    return QStringLiteral("%1 %2 – %3 %4, %5")
        .arg(monthNames().value(mon.month() - 1))
        .arg(mon.day())
        .arg(monthNames().value(sun.month() - 1))
        .arg(sun.day())
        .arg(sun.year());
}

// The clamp keeps an out-of-range text such as "99:00" (5940 minutes) a valid time, here 23:59.
QTime TimetableFigures::timeOf12Hour(const QString& text) {
    const int minutes = std::clamp(parseTimeToMinutes(text), 0, 1439);
    return QTime(minutes / 60, minutes % 60);
}

// Counts spans of 24 hours, not calendar days: 47 hours ahead gives 1, 23 hours ahead or past
// gives 0. An invalid exam date also gives 0, so 0 alone does not tell the two apart.
int TimetableFigures::daysLeft(const QDateTime& now, const QDateTime& examDate) {
    if (!examDate.isValid()) return 0;
    return int(now.msecsTo(examDate) / 86400000LL);
}

TimetableExamEntry TimetableExamEntry::from(const ExamCountdown& exam, const QDateTime& now) {
    TimetableExamEntry e;
    e.id = exam.id;
    e.title = exam.title;
    // Converted to local time before the date is taken, as an exam near midnight can fall on
    // another day in UTC.
    e.date = TimetableFigures::formatDateShort(exam.examDate.toLocalTime().date());
    e.daysLeft = TimetableFigures::daysLeft(now, exam.examDate);
    e.progress = std::clamp(exam.progress(), 0.0, 1.0);
    e.color = exam.colorValue().value_or(AppColors::Unset::exam);
    return e;
}
