#pragma once
// The user's study goals: the server owns them, "svo_store_goals" keeps the last known list. Every change goes to
// the store and into the outbox, with its account, before its request first goes; the outbox replays what did not
// go through. A new goal's caller still waits for that first answer: the server's goal, the goal kept offline, or
// none when the server refused it (the device lets it go too).
// A goal made offline ("gl_") stays on the device until its queued create goes out. That create's first try may
// have made it on the server already (an answer lost at the time-out), so its completion and its deletion wait
// in the outbox behind the create (which swaps in the server's id), never sent under the temporary id.
//
// A fetched list, read by the change clock, keeps the device's copy of a goal whose change waits, is on its way
// or was made after the list was asked for, and leaves out one deleted here; it lands only for the account and
// session that asked. A create's answer is stored only while it is still the newest word on its goal (nothing
// completed or deleted it since).
#include "models/goals/StudyGoal.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

class GoalsService : public QObject {
    Q_OBJECT
public:
    GoalsService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static GoalsService& instance();

    // The stored goals; a goal that cannot be read is left out.
    [[nodiscard]] QList<StudyGoal> getCached();
    QCoro::Task<QList<StudyGoal>> fetch();
    QCoro::Task<std::optional<StudyGoal>> create(QString title, QString type, double targetValue, QString unit,
                                                 QString frequency);
    QCoro::Task<> markComplete(QString id);
    QCoro::Task<> remove(QString id); // the Part's `delete`
    void _cacheUpsert(const StudyGoal& goal);

    // A goal made offline carries "gl_" + epoch ms until its queued create reaches the server.
    [[nodiscard]] static bool isLocalId(const QString& id) { return id.startsWith(u"gl_"); }

private:
    // The server's goals merged with what this device changed since the list was asked for, or still sends;
    // stored, and returned.
    QList<StudyGoal> _keepChanges(const QList<StudyGoal>& server, const ChangeClock::Merge& merge);
    // "gl_" + epoch ms, the next free millisecond when a stored goal or a queued create holds that one.
    [[nodiscard]] QString _newLocalId();
    // Puts goal in place of the first stored goal with one of ids (appended when none has), dropping any further
    // copy; without a goal, removes that first one.
    void _cacheReplace(const QStringList& ids, const std::optional<StudyGoal>& goal);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
