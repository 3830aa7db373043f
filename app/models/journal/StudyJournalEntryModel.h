#pragma once
// One day of the study journal, with its cache form (toJson) and its server form (toApiPayload), the mood
// scale and the journal's streak and averages.
#include "core/Json.h"

#include <QDateTime>
#include <QList>
#include <QString>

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

    // Throws std::invalid_argument when a number field holds another type.
    static StudyJournalEntryModel fromJson(const Json& map);
    [[nodiscard]] Json toJson() const;
    [[nodiscard]] Json toApiPayload() const;
    [[nodiscard]] QString dayKey() const;
};

namespace JournalAnalytics {
int calculateStreak(const QList<StudyJournalEntryModel>& entries);
double calculateAvgEnergy(const QList<StudyJournalEntryModel>& entries);
double calculateAvgProductivity(const QList<StudyJournalEntryModel>& entries);
} // namespace JournalAnalytics
