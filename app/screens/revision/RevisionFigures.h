#pragma once
// The revision page's rules, without widgets: which trackers and topics the filters let through, the five
// metrics, the relative "last reviewed" text, and what the dialogs prepare from the page's list.
#include "models/revision/RevisionTracker.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct RevisionMetrics {
    int subjects = 0;
    int topics = 0;
    int stagesCompleted = 0;
    int possibleStages = 0;
    int mastered = 0;
    // Completed over possible, as a whole percentage cut toward zero (a card rounds its own).
    int retentionPercent = 0;
};

class RevisionFigures {
public:
    static inline const QString kAllExams = QStringLiteral("All Exams");
    static inline const QString kAll = QStringLiteral("All");
    static inline const QString kDue = QStringLiteral("Due for Review");
    static inline const QString kMastered = QStringLiteral("Mastered");
    static inline const QString kHighConfidence = QStringLiteral("High Confidence");
    static inline const QString kGeneral = QStringLiteral("General");

    // "All Exams", then the distinct trimmed non-empty exams, sorted by plain text comparison.
    [[nodiscard]] static QStringList availableExams(const QList<RevisionTracker>& trackers);
    // Trackers passing the exam filter (exact) and the subject filter (lower-cased substring), in list order.
    [[nodiscard]] static QList<RevisionTracker> filteredTrackers(const QList<RevisionTracker>& trackers,
                                                                 const QString& selectedExam,
                                                                 const QString& subjectFilter);
    // Positions in the tracker's full topic list of the topics passing the search text (lower case) and status.
    [[nodiscard]] static QList<int> filterTopics(const RevisionTracker& tracker, const QString& searchText,
                                                 const QString& statusFilter);
    [[nodiscard]] static RevisionMetrics metrics(const QList<RevisionTracker>& shown);
    // "Never", "Today" (under one whole day, or in the future), "Yesterday", else "<n>d ago".
    [[nodiscard]] static QString formatDate(const std::optional<QDateTime>& date, const QDateTime& now);
    // The distinct subjects of all trackers, untrimmed, in order of first appearance.
    [[nodiscard]] static QStringList subjectChoices(const QList<RevisionTracker>& trackers);
    // The new-tracker dialog's exam chips: distinct trimmed non-empty exams in ascending code order.
    [[nodiscard]] static QStringList examSuggestions(const QList<RevisionTracker>& trackers);
    // The new-tracker dialog's first exam text: the exam filter, or under "All Exams" the first suggestion.
    [[nodiscard]] static QString initialExam(const QString& selectedExam, const QStringList& suggestions);
    // One topic name per non-blank line, trimmed, duplicates kept.
    [[nodiscard]] static QStringList topicLines(const QString& text);
    // "⭐⭐⭐ High" / "⭐⭐ Med" / "⭐ Low" for "high" / "medium" / anything else.
    [[nodiscard]] static QString confidenceLabel(const QString& confidence);
    [[nodiscard]] static QString topicCountText(int count);
};
