#pragma once
// The study journal's data: a local cache of entries ("svo_cached_journal_list"), refreshed from the server.
// A save goes to the cache first; a save that cannot reach the server is queued in the outbox. Network and
// server failures never reach the caller; a failing store does.
#include "models/journal/StudyJournalEntryModel.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

class JournalService : public QObject {
    Q_OBJECT
public:
    JournalService() = default;
    static JournalService& instance();

    QCoro::Task<std::optional<StudyJournalEntryModel>> fetchTodayJournal();
    QCoro::Task<std::optional<StudyJournalEntryModel>> fetchJournalForDate(QDateTime date);
    [[nodiscard]] std::optional<StudyJournalEntryModel> getCachedTodayJournal();
    [[nodiscard]] std::optional<StudyJournalEntryModel> getCachedJournalForDate(const QDateTime& date);
    QCoro::Task<QList<StudyJournalEntryModel>> fetchJournalList();
    [[nodiscard]] QList<StudyJournalEntryModel> getCachedJournalList();
    QCoro::Task<StudyJournalEntryModel> saveJournalEntry(StudyJournalEntryModel entry);
    QCoro::Task<bool> deleteJournalEntry(QString id, QString dateKey);

    // The cached entries; an entry that cannot be read is left out.
    [[nodiscard]] QList<StudyJournalEntryModel> _loadCachedJournalList();
    void _cacheSingleEntry(const StudyJournalEntryModel& entry);
    void _removeCachedEntry(const QString& dateKey);
};
