#pragma once
// One day of the study journal, with its cache form (toJson) and its server form (toApiPayload), the mood
// scale and the journal's streak and averages.
#include "core/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

enum class JournalMood { great, good, okay, bad, terrible };

namespace JournalMoods {
QString value(JournalMood mood);
QString label(JournalMood mood);
QString emoji(JournalMood mood);
// Never fails: a text naming no mood gives great.
JournalMood fromString(const QString& text);
} // namespace JournalMoods

struct StudyJournalEntryModel {
    QString id;
    QDateTime date;
    JournalMood mood = JournalMood::great;
    QString content;
    QString wentWell;
    QString toImprove;
    QString reflection;
    QString gratitude;
    int energyLevel = 4;
    int productivityScore = 8;
    double studyHours = 0;

    // The gratitude a save writes when the user named nothing to be grateful for.
    static constexpr const char* kDefaultGratitude = "Grateful for today's study focus.";

    // Throws std::invalid_argument when a number field holds another type. Without a usable "date" the entry
    // belongs to fallbackDate (the day asked for), else to now.
    static StudyJournalEntryModel fromJson(const Json& map, const std::optional<QDateTime>& fallbackDate = std::nullopt);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] Json toApiPayload() const;
    [[nodiscard]] QString dayKey() const;
    // What the server keeps of a day whose entry could only be blanked ("Cleared", OKAY, 1, 1): no entry.
    [[nodiscard]] bool isClearedPlaceholder() const;
};

namespace JournalAnalytics {
int calculateStreak(const QList<StudyJournalEntryModel>& entries);
double calculateAvgEnergy(const QList<StudyJournalEntryModel>& entries);
double calculateAvgProductivity(const QList<StudyJournalEntryModel>& entries);
} // namespace JournalAnalytics
