/*
 * Turns stored session texts and a fetched answer into one ordered list and the rows to store.
 * read gives the held sessions and readServed the fetched ones; merge joins the two lists and
 * compares the resulting rows with the stored texts. The functions share no state and work on
 * their arguments alone.
 */
#include "services/sessions/SessionListMerge.h"

#include "services/sessions/FocusTimerService.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace session_merge {

Held read(const QStringList& storedTexts) {
    Held held;
    QList<StudySessionModel> all;
    all.reserve(storedTexts.size());
    qsizetype index = 0;
    for (const std::optional<Json>& entry : entity_rows::decoded(storedTexts)) {
        // Counted before an empty entry is skipped, so a message names the entry's zero-based
        // place: a failure in the third entry is reported as entry 2.
        ++index;
        if (!entry) continue;
        try {
            all.append(StudySessionModel::fromJson(*entry));
        } catch (const std::exception& e) {
            held.skipped << QStringLiteral("entry %1: %2").arg(index - 1).arg(QString::fromUtf8(e.what()));
        }
    }
    held.sessions = FocusTimerService::_deduplicateSessions(all);
    // Compared with the sessions that were read, so an unreadable entry leaves this true; 5 read
    // and 4 kept makes it false.
    held.whole = held.sessions.size() == all.size();
    return held;
}

Served readServed(const JsonList& entries) {
    Served served;
    served.sessions.reserve(qsizetype(entries.size()));
    for (const Json& entry : entries) {
        if (!entry.is_object()) continue;
        served.sessions.append(StudySessionModel::fromJson(entry));
    }
    return served;
}

Merged merge(const QList<StudySessionModel>& served, const QSet<QString>& dropped,
             const QList<StudySessionModel>& held, const QStringList& storedTexts) {
    QList<StudySessionModel> merged;
    merged.reserve(served.size() + held.size());
    for (const StudySessionModel& s : served)
        if (!dropped.contains(s.id)) merged.append(s);
    merged += held;
    merged = FocusTimerService::_deduplicateSessions(merged);
    // Stable, so sessions completed at the same instant keep their order; swapped rows would count
    // as a change.
    std::stable_sort(merged.begin(), merged.end(), [](const StudySessionModel& a, const StudySessionModel& b) {
        return a.completedAt > b.completedAt;
    });
    std::vector<Json> records;
    records.reserve(size_t(merged.size()));
    for (const StudySessionModel& s : merged) records.push_back(s.toJson());
    Merged out;
    out.rows = entity_rows::of(std::move(records), storedTexts);
    // Compares buffer addresses, not characters: copies of a QString share one buffer, so equal
    // addresses mean the row is the stored text itself. The sizes are compared first because
    // std::equal reads storedTexts as far as the new rows go.
    out.unchanged = out.rows.written == 0 && out.rows.texts.size() == storedTexts.size() &&
                    std::equal(out.rows.texts.begin(), out.rows.texts.end(), storedTexts.begin(),
                               [](const QString& a, const QString& b) { return a.constData() == b.constData(); });
    out.sessions = std::move(merged);
    return out;
}

} // namespace session_merge
