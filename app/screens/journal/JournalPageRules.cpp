/*
 * Turns journal form input and stored entries into the values and texts that the journal page
 * shows, without touching a widget or keeping state beyond one constant list of moods. A save goes
 * through buildEntry, which trims the form text and derives the combined reflection. The past list
 * later searches that same text after sorting and mood filtering. Mood keys tie the parts
 * together: the filter compares an entry's mood value with a key from the mood list, and "ALL"
 * switches the filter off.
 */
#include "screens/journal/JournalPageRules.h"

#include "core/Formatting.h"
#include "theme/AppColors.h"

#include <algorithm>

namespace JournalPage {

// Built once, on the first call, and shared by reference afterwards. The order here is also the
// order of the mood filter's chips.
const QList<MoodOption>& moodOptions() {
    static const QList<MoodOption> options = {
        {QStringLiteral("Great"), QStringLiteral("GREAT"), QStringLiteral("\U0001F603"), AppColors::Shade::emerald500},
        {QStringLiteral("Good"), QStringLiteral("GOOD"), QStringLiteral("\U0001F60A"), AppColors::Shade::sky400},
        {QStringLiteral("Okay"), QStringLiteral("OKAY"), QStringLiteral("\U0001F610"), AppColors::Shade::amber500},
        {QStringLiteral("Bad"), QStringLiteral("BAD"), QStringLiteral("\U0001F614"), AppColors::Shade::orange500},
        {QStringLiteral("Terrible"), QStringLiteral("TERRIBLE"), QStringLiteral("\U0001F62B"), AppColors::Shade::red500},
    };
    return options;
}

// Accepts the label or the key in any case, so "good" and "GOOD" both choose the second option. An
// empty text chooses none.
bool isMoodChosen(const QString& selectedMood, const MoodOption& option) {
    return selectedMood.compare(option.label, Qt::CaseInsensitive) == 0 ||
           selectedMood.compare(option.key, Qt::CaseInsensitive) == 0;
}

StudyJournalEntryModel buildEntry(const FormInput& form, const QDateTime& selectedDate,
                                  const std::optional<StudyJournalEntryModel>& existing) {
    const QString learned = form.learned.trimmed(), wentWell = form.wentWell.trimmed(),
                  toImprove = form.toImprove.trimmed();
    StudyJournalEntryModel e;
    // An entry that exists keeps its id, so saving a day again does not give it a new identity. A
    // new id comes from the selected time in milliseconds: 1700000000000 gives "j_1700000000000".
    e.id = existing ? existing->id : QStringLiteral("j_") + QString::number(selectedDate.toMSecsSinceEpoch());
    e.date = selectedDate;
    e.mood = JournalMoods::fromString(form.mood);
    e.content = learned;
    e.wentWell = wentWell;
    e.toImprove = toImprove;
    // Only the filled fields take part, with a blank line between them: learned "Loops" and to
    // improve "Sleep" give "Loops", a blank line, then "To improve: Sleep". With all three empty
    // the fixed sentence stands in, so the reflection is never empty.
    QStringList parts;
    if (!learned.isEmpty()) parts << learned;
    if (!wentWell.isEmpty()) parts << QStringLiteral("Went well: ") + wentWell;
    if (!toImprove.isEmpty()) parts << QStringLiteral("To improve: ") + toImprove;
    e.reflection = parts.isEmpty() ? QStringLiteral("Study reflection completed.") : parts.join(QStringLiteral("\n\n"));
    e.gratitude = !wentWell.isEmpty()  ? wentWell
                  : !learned.isEmpty() ? learned
                                       : QString::fromUtf8(StudyJournalEntryModel::kDefaultGratitude);
    e.energyLevel = form.energyLevel;
    e.productivityScore = form.productivityScore;
    // The form has no field for hours, so they are carried over from the existing entry; a new one
    // starts at 0.
    e.studyHours = existing ? existing->studyHours : 0;
    return e;
}

QDateTime stepDays(const QDateTime& from, int days) { return from.addDays(days); }

QList<int> calendarCells(int year, int month) {
    const QDate first(year, month, 1);
    if (!first.isValid()) return {};
    const int blanks = first.dayOfWeek() - 1; // Monday 0 .. Sunday 6
    const int days = first.daysInMonth();
    // Five weeks hold 35 cells. March 2026 starts on a Sunday, so 6 blanks and 31 days make 37 and
    // need the sixth week. At most 6 + 31 cells are used, so 42 is always enough for the loop
    // below.
    const int count = blanks + days > 35 ? 42 : 35;
    QList<int> cells(count, 0);
    for (int d = 1; d <= days; ++d) cells[blanks + d - 1] = d;
    return cells;
}

QList<StudyJournalEntryModel> pastReflections(const QMap<QString, StudyJournalEntryModel>& byDate,
                                              const QString& moodFilter, const QString& searchQuery) {
    QList<StudyJournalEntryModel> out = byDate.values();
    // The map yields its values in key order; the stable sort keeps that order for entries with
    // equal dates. The removals below keep the order too, so sorting once is enough.
    std::stable_sort(out.begin(), out.end(),
                     [](const StudyJournalEntryModel& a, const StudyJournalEntryModel& b) { return a.date > b.date; });
    if (moodFilter != u"ALL")
        out.removeIf([&](const StudyJournalEntryModel& e) { return JournalMoods::value(e.mood) != moodFilter; });
    // A search of spaces alone filters nothing. The match is a plain substring in lower case, and
    // one matching field is enough. As the reflection is searched too, "went well" also finds
    // entries through the heading that buildEntry puts there.
    const QString query = searchQuery.trimmed().toLower();
    if (!query.isEmpty())
        out.removeIf([&](const StudyJournalEntryModel& e) {
            return !e.content.toLower().contains(query) && !e.wentWell.toLower().contains(query) &&
                   !e.toImprove.toLower().contains(query) && !e.reflection.toLower().contains(query);
        });
    return out;
}

QString emptyListText(const QString& searchQuery, const QString& moodFilter) {
    if (!searchQuery.isEmpty() || moodFilter != u"ALL") return QStringLiteral("No reflections matched your search filters.");
    return QStringLiteral("No reflections logged yet. Write your first reflection above!");
}

StatsTexts statsTexts(const QList<StudyJournalEntryModel>& entries) {
    StatsTexts t;
    t.streak = QString::number(JournalAnalytics::calculateStreak(entries)) + QStringLiteral(" Days");
    t.total = QString::number(entries.size());
    // An average of 0 is shown as a dash rather than as a score; 7.5 becomes "7.5/10".
    const double focus = JournalAnalytics::calculateAvgProductivity(entries);
    const double energy = JournalAnalytics::calculateAvgEnergy(entries);
    t.avgFocus = focus > 0 ? formatting::formatNumber(focus, QStringLiteral("0.0")) + QStringLiteral("/10") : QStringLiteral("\u2014");
    t.avgEnergy = energy > 0 ? formatting::formatNumber(energy, QStringLiteral("0.0")) + QStringLiteral("/5") : QStringLiteral("\u2014");
    return t;
}

} // namespace JournalPage
