#pragma once
// The session history's rules without widgets: the rows built from the stored sessions, which of them the
// filter and the search let through, the four figures, the time per subject and the good-mood share, and the
// small lookups (mode emoji, mood label, subject colour) the cards draw with. Figures always count every row.
#include "models/sessions/StudySessionModel.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct SessionHistoryRow {
    QString id;
    QString subject;  // the session's title
    QString category; // the session's subject
    QString mode;
    qint64 durationSeconds = 0; // formatted (durationText) only when its card is built, as the time below
    // Formatted (timestampText) only when its card is built: a long history opens without formatting every
    // date.
    QDateTime completedAt;
    QString notes;
    QString mood;
};

// One subject's line of the distribution card.
struct SubjectMinutes {
    QString subject;
    qint64 minutes = 0;
};

class SessionHistoryFigures {
public:
    static const QString allCategory; // "All"
    // "All" followed by the seven built-in subjects.
    [[nodiscard]] static QStringList initialCategories();
    // "All" followed by the tags.
    [[nodiscard]] static QStringList categoriesFrom(const QStringList& tags);

    [[nodiscard]] static SessionHistoryRow rowFrom(const StudySessionModel& session);
    [[nodiscard]] static QList<SessionHistoryRow> rowsFrom(const QList<StudySessionModel>& sessions);
    // The time of a session as the cards show it: "Tue, Mar 4, 2025 at 06:20 PM" (empty for no time).
    [[nodiscard]] static QString timestampText(const QDateTime& completedAt);
    // The length of a session as the cards show it: "25m 0s", "1h 2m 3s", "45s".
    [[nodiscard]] static QString durationText(qint64 seconds);

    // category "All", or equal to the row's subject or title; and the query (already lower-cased) empty or in
    // the lower-cased title or notes.
    [[nodiscard]] static bool isShown(const SessionHistoryRow& row, const QString& category,
                                      const QString& query);
    [[nodiscard]] static QList<SessionHistoryRow> shownRows(const QList<SessionHistoryRow>& rows,
                                                            const QString& category, const QString& query);

    // round(sum of seconds / 60).
    [[nodiscard]] static qint64 totalMinutes(const QList<SessionHistoryRow>& rows);
    // "45m", or "2h 5m" from 60 minutes on.
    [[nodiscard]] static QString minutesText(qint64 minutes);
    [[nodiscard]] static QString totalTimeText(const QList<SessionHistoryRow>& rows);
    // round(total minutes / rows) + "m"; "0m" without rows.
    [[nodiscard]] static QString averageText(const QList<SessionHistoryRow>& rows);
    // The four figure values in their order: sessions, total, average, accuracy.
    [[nodiscard]] static QStringList figureValues(const QList<SessionHistoryRow>& rows);

    // Minutes per subject, largest first (ties keep the order the subjects first appear in). A row counts
    // round(seconds / 60) when its seconds are above 0, and 1 otherwise.
    [[nodiscard]] static QList<SubjectMinutes> distribution(const QList<SessionHistoryRow>& rows);
    // The share of rows in a good mood, in whole percent; nullopt without rows.
    [[nodiscard]] static std::optional<int> highFocusPercent(const QList<SessionHistoryRow>& rows);
    [[nodiscard]] static QString moodSummaryText(const QList<SessionHistoryRow>& rows);

    [[nodiscard]] static QString modeEmoji(const QString& mode);
    [[nodiscard]] static QString moodLabel(const QString& mood);
    [[nodiscard]] static QColor subjectColor(const QString& subject);

private:
    // The figures above as worked out anew, without the memory of the last list asked about.
    [[nodiscard]] static QList<SubjectMinutes> distributionOf(const QList<SessionHistoryRow>& rows);
    [[nodiscard]] static std::optional<int> highFocusPercentOf(const QList<SessionHistoryRow>& rows);
};
