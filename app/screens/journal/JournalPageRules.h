#pragma once
// The study journal page's rules, kept apart from its widgets: the mood options, the entry a save builds from
// the form, day steps, the month grid, the past-reflection filters and the stats texts.
#include "models/journal/StudyJournalEntryModel.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QMap>
#include <optional>

namespace JournalPage {

struct MoodOption {
    QString label; // kept as the selected mood
    QString key;   // the filter's key, JournalMood's value
    QString emoji;
    QRgb color;
};
const QList<MoodOption>& moodOptions();
// Whether the chip of option is the chosen one for the selected mood text.
[[nodiscard]] bool isMoodChosen(const QString& selectedMood, const MoodOption& option);

struct FormInput {
    QString learned;
    QString wentWell;
    QString toImprove;
    QString mood = QStringLiteral("Great");
    int energyLevel = 4;
    int productivityScore = 8;
};

// The entry a save of the form stores for the selected day (its existing entry gives the id and hours).
[[nodiscard]] StudyJournalEntryModel buildEntry(const FormInput& form, const QDateTime& selectedDate,
                                                const std::optional<StudyJournalEntryModel>& existing);

// The same time of day, days calendar days later (across daylight-saving changes too).
[[nodiscard]] QDateTime stepDays(const QDateTime& from, int days);

// The month grid, Monday first: 0 for a blank cell, else the day of the month; 35 cells, or 42 when needed.
[[nodiscard]] QList<int> calendarCells(int year, int month);

// The past reflections shown, newest first, after the mood filter ("ALL" or a key) and the search text.
[[nodiscard]] QList<StudyJournalEntryModel> pastReflections(const QMap<QString, StudyJournalEntryModel>& byDate,
                                                            const QString& moodFilter, const QString& searchQuery);
// What the list says when nothing is left.
[[nodiscard]] QString emptyListText(const QString& searchQuery, const QString& moodFilter);

struct StatsTexts {
    QString streak;
    QString total;
    QString avgFocus;
    QString avgEnergy;
};
[[nodiscard]] StatsTexts statsTexts(const QList<StudyJournalEntryModel>& entries);

} // namespace JournalPage
