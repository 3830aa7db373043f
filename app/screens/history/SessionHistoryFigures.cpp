#include "screens/history/SessionHistoryFigures.h"
#include "theme/AppColors.h"

#include "core/Formatting.h"
#include "services/sessions/FocusTimerService.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>

const QString SessionHistoryFigures::allCategory = QStringLiteral("All");

QStringList SessionHistoryFigures::initialCategories() {
    return categoriesFrom(FocusTimerService::defaultSubjects());
}

QStringList SessionHistoryFigures::categoriesFrom(const QStringList& tags) {
    QStringList out{allCategory};
    out += tags;
    return out;
}

QString SessionHistoryFigures::timestampText(const QDateTime& completedAt) {
    return formatting::formatDate(completedAt, QStringLiteral("EEE, MMM d, yyyy 'at' hh:mm a"));
}

QString SessionHistoryFigures::durationText(qint64 seconds) {
    // The sessions' own rule, so the history reads each length as the timer screens do.
    StudySessionModel session;
    session.durationSeconds = int(std::clamp<qint64>(seconds, 0, std::numeric_limits<int>::max()));
    return session.formattedDuration();
}

namespace {
SessionHistoryRow historyRowNamed(const StudySessionModel& session, const QString& mode) {
    SessionHistoryRow row;
    row.id = session.id;
    row.subject = session.title();
    row.category = session.subject;
    row.mode = mode;
    row.durationSeconds = session.effectiveSeconds();
    row.completedAt = session.completedAt;
    row.notes = session.notes;
    row.mood = session.mood;
    return row;
}
} // namespace

SessionHistoryRow SessionHistoryFigures::rowFrom(const StudySessionModel& session) {
    return historyRowNamed(session, session.formattedMode());
}

QList<SessionHistoryRow> SessionHistoryFigures::rowsFrom(const QList<StudySessionModel>& sessions) {
    // The page is opened again and again on the same stored list, which the sessions service shares until it
    // changes: the rows of the last list are kept together with a share of that list. While it is shared nobody
    // can change it in place (a change copies it first), so the same shared list, of the same length, has the
    // same rows.
    static QList<StudySessionModel> lastSessions;
    static QList<SessionHistoryRow> lastRows;
    if (!sessions.isEmpty() && sessions.constData() == lastSessions.constData() &&
        sessions.size() == lastSessions.size())
        return lastRows;
    QList<SessionHistoryRow> rows;
    rows.reserve(sessions.size());
    // A long history holds a handful of session types: each is named once and the name shared.
    QHash<QString, QString> modes;
    for (const StudySessionModel& s : sessions) {
        auto mode = modes.constFind(s.type);
        if (mode == modes.constEnd()) mode = modes.insert(s.type, s.formattedMode());
        rows.append(historyRowNamed(s, *mode));
    }
    lastSessions = sessions;
    lastRows = rows;
    return rows;
}

bool SessionHistoryFigures::isShown(const SessionHistoryRow& row, const QString& category,
                                    const QString& query) {
    const bool inCategory = category == allCategory || category == row.category || category == row.subject;
    if (!inCategory) return false;
    return query.isEmpty() || row.subject.contains(query, Qt::CaseInsensitive) ||
           row.notes.contains(query, Qt::CaseInsensitive);
}

QList<SessionHistoryRow> SessionHistoryFigures::shownRows(const QList<SessionHistoryRow>& rows,
                                                          const QString& category, const QString& query) {
    // Unfiltered, the list is every row: shared rather than copied row by row.
    if (category == allCategory && query.isEmpty()) return rows;
    QList<SessionHistoryRow> out;
    for (const SessionHistoryRow& row : rows)
        if (isShown(row, category, query)) out.append(row);
    return out;
}

qint64 SessionHistoryFigures::totalMinutes(const QList<SessionHistoryRow>& rows) {
    // Summed as whole seconds first, so 3,600 seconds of short sessions read as 60 minutes.
    qint64 seconds = 0;
    for (const SessionHistoryRow& row : rows)
        seconds += row.durationSeconds;
    return std::llround(double(seconds) / 60.0);
}

QString SessionHistoryFigures::minutesText(qint64 minutes) {
    if (minutes < 60) return QString::number(minutes) + QStringLiteral("m");
    return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60) +
           QStringLiteral("m");
}

QString SessionHistoryFigures::totalTimeText(const QList<SessionHistoryRow>& rows) {
    return minutesText(totalMinutes(rows));
}

QString SessionHistoryFigures::averageText(const QList<SessionHistoryRow>& rows) {
    if (rows.isEmpty()) return QStringLiteral("0m");
    return QString::number(std::llround(double(totalMinutes(rows)) / double(rows.size()))) +
           QStringLiteral("m");
}

QStringList SessionHistoryFigures::figureValues(const QList<SessionHistoryRow>& rows) {
    return {QString::number(rows.size()), totalTimeText(rows), averageText(rows), QStringLiteral("90%")};
}

namespace {
// What a figure was last worked out from, held shared: while it is shared nobody can change that list in place (a
// change copies it first), so the same shared list of the same length has the same figure. The page works its
// figures out from the rows it opened with, which are shared from one visit to the next while the stored
// sessions stay the same.
template <typename Figure>
struct HistoryFigureMemo {
    QList<SessionHistoryRow> rows;
    Figure figure{};

    template <typename Work>
    Figure get(const QList<SessionHistoryRow>& from, Work&& work) {
        if (from.isEmpty()) return work();
        if (from.constData() == rows.constData() && from.size() == rows.size()) return figure;
        figure = work();
        rows = from;
        return figure;
    }
};
} // namespace

QList<SubjectMinutes> SessionHistoryFigures::distribution(const QList<SessionHistoryRow>& rows) {
    static HistoryFigureMemo<QList<SubjectMinutes>> memo;
    return memo.get(rows, [&] { return distributionOf(rows); });
}

QList<SubjectMinutes> SessionHistoryFigures::distributionOf(const QList<SessionHistoryRow>& rows) {
    QList<SubjectMinutes> out;
    QHash<QString, qsizetype> index;
    for (const SessionHistoryRow& row : rows) {
        const qint64 minutes = row.durationSeconds > 0 ? std::llround(double(row.durationSeconds) / 60.0) : 1;
        auto it = index.constFind(row.category);
        if (it == index.constEnd()) {
            index.insert(row.category, out.size());
            out.append({row.category, minutes});
        } else {
            out[*it].minutes += minutes;
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SubjectMinutes& a, const SubjectMinutes& b) { return a.minutes > b.minutes; });
    return out;
}

std::optional<int> SessionHistoryFigures::highFocusPercent(const QList<SessionHistoryRow>& rows) {
    static HistoryFigureMemo<std::optional<int>> memo;
    return memo.get(rows, [&] { return highFocusPercentOf(rows); });
}

std::optional<int> SessionHistoryFigures::highFocusPercentOf(const QList<SessionHistoryRow>& rows) {
    if (rows.isEmpty()) return std::nullopt;
    static const QStringList good = {QStringLiteral("laser"), QStringLiteral("high"), QStringLiteral("great"),
                                     QStringLiteral("good"), QStringLiteral("steady")};
    qsizetype count = 0;
    // Moods repeat: each distinct one is judged once.
    QHash<QString, bool> judged;
    for (const SessionHistoryRow& row : rows) {
        auto it = judged.constFind(row.mood);
        if (it == judged.constEnd())
            it = judged.insert(row.mood, std::any_of(good.begin(), good.end(), [&](const QString& word) {
                return row.mood.contains(word, Qt::CaseInsensitive);
            }));
        if (*it) ++count;
    }
    return int(std::lround(double(count) / double(rows.size()) * 100.0));
}

QString SessionHistoryFigures::moodSummaryText(const QList<SessionHistoryRow>& rows) {
    const std::optional<int> percent = highFocusPercent(rows);
    if (!percent) return QStringLiteral("Start a focus timer to track your productivity and focus state.");
    return QString::number(*percent) +
           QStringLiteral("% of logged study sessions were in high focus or productive state.");
}

QString SessionHistoryFigures::modeEmoji(const QString& mode) {
    const QString m = mode.toLower();
    if (m.contains(QStringLiteral("pomo"))) return QStringLiteral("🍅");
    if (m.contains(QStringLiteral("stop"))) return QStringLiteral("⏱\uFE0F");
    if (m.contains(QStringLiteral("time"))) return QStringLiteral("⏳");
    return QStringLiteral("📖");
}

QString SessionHistoryFigures::moodLabel(const QString& mood) {
    const QString m = mood.toUpper();
    if (m.contains(QStringLiteral("GREAT"))) return QStringLiteral("😄 Great");
    if (m.contains(QStringLiteral("GOOD"))) return QStringLiteral("😊 Good");
    if (m.contains(QStringLiteral("OKAY"))) return QStringLiteral("😐 Okay");
    if (m.contains(QStringLiteral("BAD"))) return QStringLiteral("😔 Bad");
    if (m.contains(QStringLiteral("TERRIBLE"))) return QStringLiteral("😫 Terrible");
    return mood;
}

QColor SessionHistoryFigures::subjectColor(const QString& subject) {
    const QString s = subject.toLower();
    if (s == u"mathematics" || s == u"maths" || s == u"quantitative aptitude")
        return QColor(AppColors::Shade::sky400);
    if (s == u"reasoning" || s == u"logical reasoning") return QColor(AppColors::Shade::violet500);
    if (s == u"english") return QColor(AppColors::Shade::emerald500);
    if (s == u"general awareness" || s == u"current affairs") return QColor(AppColors::Shade::amber500);
    if (s == u"mock test") return QColor(AppColors::Shade::pink500);
    return QColor(AppColors::Shade::cyan500);
}
