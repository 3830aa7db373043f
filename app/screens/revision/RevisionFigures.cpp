/*
 * Works out what the revision page shows from the tracker list passed in, keeping no state of its
 * own. The exam and subject filters choose trackers, and metrics sums over whatever list it is
 * handed, which the page makes the filtered one. filterTopics then works inside a single tracker,
 * so the search text and the status filter do not reach the figures. The remaining functions turn
 * the same list into texts and choices for the selectors, cards and dialogs.
 */
#include "screens/revision/RevisionFigures.h"

#include <QSet>
#include <algorithm>

QStringList RevisionFigures::availableExams(const QList<RevisionTracker>& trackers) {
    // The suggestions come back sorted, so the "All Exams" entry goes in afterwards to stay first.
    QStringList exams = examSuggestions(trackers);
    exams.prepend(kAllExams);
    return exams;
}

QList<RevisionTracker> RevisionFigures::filteredTrackers(const QList<RevisionTracker>& trackers,
                                                         const QString& selectedExam, const QString& subjectFilter) {
    const QString subject = subjectFilter.toLower();
    QList<RevisionTracker> out;
    for (const RevisionTracker& t : trackers) {
        if (selectedExam != kAllExams && t.exam != selectedExam) continue;
        // The match is a substring one: the filter "Physics" also lets a tracker named "Applied
        // Physics" through.
        if (subjectFilter != kAll && !t.subject.toLower().contains(subject)) continue;
        out.append(t);
    }
    return out;
}

QList<int> RevisionFigures::filterTopics(const RevisionTracker& tracker, const QString& searchText,
                                         const QString& statusFilter) {
    const QString search = searchText.toLower();
    // A hit on the tracker's subject or parent subject, or an empty search, lets its whole topic
    // list pass the search; the status filter below still applies.
    const bool trackerMatches = search.isEmpty() || tracker.subject.toLower().contains(search) ||
                                tracker.parentSubject.toLower().contains(search);
    // Positions, because the page's callbacks index the full topic list: when the first and third
    // of three topics pass, the result is 0 and 2.
    QList<int> out;
    for (int i = 0; i < tracker.topics.size(); ++i) {
        const RevisionTopic& topic = tracker.topics[i];
        bool found = trackerMatches || topic.name.toLower().contains(search);
        for (qsizetype s = 0; !found && s < topic.subtopics.size(); ++s)
            found = topic.subtopics[s].name.toLower().contains(search);
        if (!found) continue;
        // A topic is due while at least one of its three timed reviews is open; its other stages
        // are not looked at here.
        if (statusFilter == kDue && topic.r1 && topic.r2 && topic.r3) continue;
        if (statusFilter == kMastered && !topic.allDone()) continue;
        if (statusFilter == kHighConfidence && topic.confidence != u"high") continue;
        out.append(i);
    }
    return out;
}

RevisionMetrics RevisionFigures::metrics(const QList<RevisionTracker>& shown) {
    RevisionMetrics m;
    m.subjects = int(shown.size());
    for (const RevisionTracker& t : shown)
        for (const RevisionTopic& topic : t.topics) {
            ++m.topics;
            // A topic with subtopics offers one set of stages per subtopic and none for itself:
            // three subtopics give 3 * kCount, a topic without subtopics gives kCount.
            m.possibleStages += RevisionStages::kCount * (topic.subtopics.isEmpty() ? 1 : int(topic.subtopics.size()));
            m.stagesCompleted += topic.stagesCompletedCount();
            if (topic.allDone()) ++m.mastered;
        }
    // Without topics nothing is possible, and the percentage stays 0 instead of dividing by zero.
    // 2 of 3 stages give 66, not 67.
    if (m.possibleStages > 0)
        m.retentionPercent = int(double(m.stagesCompleted) / double(m.possibleStages) * 100.0);
    return m;
}

QString RevisionFigures::formatDate(const std::optional<QDateTime>& date, const QDateTime& now) {
    if (!date) return QStringLiteral("Never");
    // Whole spans of 24 hours, not calendar days: a review 47 hours ago gives 1 and reads
    // "Yesterday", while one from late last evening still reads "Today".
    const qint64 days = date->msecsTo(now) / (24LL * 3600 * 1000);
    if (days < 1) return QStringLiteral("Today");
    if (days == 1) return QStringLiteral("Yesterday");
    return QString::number(days) + QStringLiteral("d ago");
}

QStringList RevisionFigures::subjectChoices(const QList<RevisionTracker>& trackers) {
    QStringList out;
    for (const RevisionTracker& t : trackers)
        if (!out.contains(t.subject)) out.append(t.subject);
    return out;
}

QStringList RevisionFigures::examSuggestions(const QList<RevisionTracker>& trackers) {
    QStringList out;
    for (const RevisionTracker& t : trackers) {
        const QString exam = t.exam.trimmed();
        if (!exam.isEmpty() && !out.contains(exam)) out.append(exam);
    }
    std::sort(out.begin(), out.end()); // QString's operator< compares UTF-16 code units
    return out;
}

QString RevisionFigures::initialExam(const QString& selectedExam, const QStringList& suggestions) {
    if (selectedExam != kAllExams) return selectedExam;
    // Without suggestions the exam field starts empty.
    return suggestions.isEmpty() ? QString() : suggestions.front();
}

QStringList RevisionFigures::topicLines(const QString& text) {
    QStringList out;
    for (const QString& line : text.split(u'\n')) {
        // Trimming also takes off the carriage return a pasted line may end with.
        const QString name = line.trimmed();
        if (!name.isEmpty()) out.append(name);
    }
    return out;
}

QString RevisionFigures::confidenceLabel(const QString& confidence) {
    if (confidence == u"high") return QStringLiteral("⭐⭐⭐ High");
    if (confidence == u"medium") return QStringLiteral("⭐⭐ Med");
    return QStringLiteral("⭐ Low");
}

QString RevisionFigures::topicCountText(int count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" topic") : QStringLiteral(" topics"));
}
