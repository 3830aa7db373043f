#pragma once
// The study journal's data: a local cache of entries ("svo_cached_journal_list"), refreshed from the server.
// A save or a deletion goes to the cache and to the outbox together, before its first try, so a quit or a
// sign-out while it is on its way loses nothing; its first try is the queued request's send. Network and server
// failures never reach the caller; a failing store does.
//
// The device copy of a day wins while its change has not reached the server, and over an answer asked for before
// the change was made (the change clock, ChangeClock.h): a fetch neither brings back a day deleted here nor
// replaces a day saved here by the server's older copy, and a save's answer never writes over a newer change of
// its day. A day's records for the clock are "/journal#<day>" and the custom ids of its save and its deletion. A
// blanked day on the server (StudyJournalEntryModel::isClearedPlaceholder) reads as no entry.
#include "models/journal/StudyJournalEntryModel.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

// What became of a save: the entry to show, and whether the server has it or the outbox holds it. A save the
// server refused is neither: the entry shown is what the day held before (or the one given when it held none).
struct JournalSaveResult {
    StudyJournalEntryModel entry;
    bool reachedServer = false;
    bool refused = false;
    // The day was deleted while the save was on its way: nothing of it is shown again.
    bool deleted = false;
};

enum class JournalDeleteOutcome {
    deleted,   // the server took it
    queued,    // no answer: the deletion waits in the outbox
    refused,   // every way was refused: the entry is back in the cache
    overtaken, // a save of the day took its place while a way was tried: the day holds that save
};

class JournalService : public QObject {
    Q_OBJECT
public:
    JournalService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static JournalService& instance();

    QCoro::Task<std::optional<StudyJournalEntryModel>> fetchTodayJournal();
    QCoro::Task<std::optional<StudyJournalEntryModel>> fetchJournalForDate(QDateTime date);
    [[nodiscard]] std::optional<StudyJournalEntryModel> getCachedTodayJournal();
    [[nodiscard]] std::optional<StudyJournalEntryModel> getCachedJournalForDate(const QDateTime& date);
    QCoro::Task<QList<StudyJournalEntryModel>> fetchJournalList();
    [[nodiscard]] QList<StudyJournalEntryModel> getCachedJournalList();
    QCoro::Task<JournalSaveResult> saveJournalEntry(StudyJournalEntryModel entry);
    QCoro::Task<JournalDeleteOutcome> deleteJournalEntry(QString id, QString dateKey);

    // The custom id of a day's queued deletion.
    [[nodiscard]] static QString deleteActionId(const QString& dateKey);

    // The cached entries; an entry that cannot be read, and a blanked day, are left out.
    [[nodiscard]] QList<StudyJournalEntryModel> _loadCachedJournalList();
    void _cacheSingleEntry(const StudyJournalEntryModel& entry);
    void _removeCachedEntry(const QString& dateKey);

private:
    // The keys a change of the day is known by to the change clock.
    [[nodiscard]] static QStringList dayKeys(const QString& dateKey);
    // What a fetch shows of a day: the server's copy, the device's, or nothing.
    enum class DayShown { server, device, none };
    [[nodiscard]] static DayShown _dayShown(const ChangeClock::Merge& merge, const QString& dateKey, bool deviceHolds);
    void _writeCache(const QList<StudyJournalEntryModel>& entries);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
    // A year of entries read once per stored revision: the screen, its day lookups and each fetch share them.
    QList<StudyJournalEntryModel> _cachedEntries;
    quint64 _cachedRevision = 0;
    bool _cachedRead = false;
};
