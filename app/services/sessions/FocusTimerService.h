#pragma once
// The user's study sessions, today's totals and subject tags. The device's stored lists are the source the
// screens read at once ("svo_cached_study_sessions", "svo_cached_today_summary", "svo_cached_user_subjects");
// the server is read and written behind them. Every write changes the lists and queues its request in the outbox
// together, before the request's first try, so what cannot be sent (or was cut short by a quit) waits there. No
// operation fails outward, except when the device cannot keep a change (LocalSaveError).
//
// A session saved on the device carries the temporary id "s_" + epoch milliseconds until the server's record
// replaces it. Its queued creation has the outbox id "session_create_" + that id, so deleting the session can
// withdraw it. Once the server has made the session, that action is its completion; a completion queued on its
// own (a session of no length) has "session_complete_" + the server's id.
#include "models/sessions/StudySessionModel.h"
#include "models/sessions/TodaySessionSummaryModel.h"
#include "services/infra/Refusal.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ApiClient;
namespace session_merge {
struct Merged;
}
class ListLanding;
class LocalStorageService;
class SyncService;

class FocusTimerService : public QObject {
    Q_OBJECT
public:
    // Older days' summaries kept behind today's in the stored list (readers use the first one only).
    static constexpr int kStoredSummaries = 7;

    FocusTimerService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    ~FocusTimerService() override;
    static FocusTimerService& instance();

    // GET "/study-sessions?page=1&limit=N", merged with the stored sessions (the server's record wins over
    // its copy), deduplicated, newest first, and stored. Offline: the stored sessions in stored order. A
    // session deleted here (or whose deletion waits) is not brought back, and one this device still has a
    // change of keeps the device's copy; an answer that lands once another account (or session) began writes
    // nothing.
    QCoro::Task<QList<StudySessionModel>> fetchSessions(int limit);
    // Stores the session and queues its creation and completion together, then sends them as their first try
    // (returning the server's record). What could not be sent waits in the outbox; a creation the server refuses
    // for good leaves the device too, and `refusal` says why.
    struct Logged {
        Logged(StudySessionModel session, std::optional<Refusal> refusal = std::nullopt)
            : session(std::move(session)), refusal(std::move(refusal)) {}
        StudySessionModel session;
        std::optional<Refusal> refusal;
    };
    QCoro::Task<Logged> logSession(StudySessionModel session);
    // False only when the id cannot name a record (nothing is sent then); the stored copy goes in any case.
    QCoro::Task<bool> deleteSession(QString id);
    QCoro::Task<bool> bulkDeleteSessions(QStringList ids);
    QCoro::Task<bool> clearAllSessions();
    // The larger of the server's and the device's figures for today, stored with today's day (only while the
    // account that asked is signed in).
    QCoro::Task<TodaySessionSummaryModel> fetchTodaySummary();

    // Subject tags: the server's, else the stored ones, else the seven defaults. A tag added or deleted here
    // whose change has not reached the server stays as the device has it.
    QCoro::Task<QStringList> fetchUserSubjects();
    // Not added for a blank name; otherwise stored (once, ignoring case) and created on the server or queued. A tag
    // new to the device that the server refuses leaves it again, and `refusal` says why.
    struct TagAdded {
        bool added = false;
        std::optional<Refusal> refusal;
    };
    QCoro::Task<TagAdded> addUserSubject(QString name);
    // False for a blank name (nothing is sent); otherwise removed here and on the server or queued.
    QCoro::Task<bool> deleteUserSubject(QString name);
    [[nodiscard]] static const QStringList& defaultSubjects();

    // The stored sessions, deduplicated, in stored order.
    [[nodiscard]] QList<StudySessionModel> _loadCachedSessions() const;
    // The same, as the service holds them now; absent when they were not read since the list last changed.
    [[nodiscard]] std::optional<QList<StudySessionModel>> heldSessions() const;
    // The first `count` of them, read without the rest when the service does not hold them: what a page shows at once.
    [[nodiscard]] QList<StudySessionModel> firstSessions(int count) const;
    // The same, read off the interface's thread when the service does not hold them: for a page that opens on them.
    QCoro::Task<QList<StudySessionModel>> loadSessions();
    // Today's totals from the stored sessions, else the stored summary when it is today's, else the empty one.
    [[nodiscard]] TodaySessionSummaryModel _loadCachedTodaySummary() const;
    [[nodiscard]] QStringList _loadCachedUserSubjects() const;

    // Keeps the first of each group of the same session (equal ids, or equal subject and type, lengths within
    // 2 s and ends less than 90 s apart).
    [[nodiscard]] static QList<StudySessionModel> _deduplicateSessions(const QList<StudySessionModel>& sessions);
    [[nodiscard]] static bool _isSameSession(const StudySessionModel& a, const StudySessionModel& b);

    // Whether id can name a record in a request path: not blank, not a dot segment, no control characters.
    [[nodiscard]] static bool isUsableId(const QString& id);
    // "/user/subjects/" + the tag encoded as a URI component.
    [[nodiscard]] static QString subjectPath(const QString& tag);

private:
    void _cacheSingleSession(const StudySessionModel& session);
    void _replaceCachedSession(const QString& oldId, const StudySessionModel& session);
    void _removeCachedSession(const QString& id);
    void _writeSessions(const QList<StudySessionModel>& sessions);
    // A fetch's sessions merged with the stored ones on a worker and landed in one step (SessionListMerge.h); absent
    // when that could not be done and the merge is left to the interface's thread.
    QCoro::Task<std::optional<QList<StudySessionModel>>> _mergeOffThread(ChangeClock::Ask asked,
                                                                         QList<StudySessionModel> fromServer,
                                                                         QSet<QString> deletedInBulk);
    std::optional<QList<StudySessionModel>> _mergedOnce(session_merge::Merged& merged, ListLanding& landing);
    void _holdSessions(QList<StudySessionModel> sessions, bool whole) const;
    void _watchMemo() const;
    void _logSkipped(const QStringList& skipped) const;
    // The id a deletion of session id goes under (empty: nothing goes), as DeleteDecision says, once its waiting
    // completion has left the outbox.
    [[nodiscard]] QString _deletionTarget(const QString& id);
    // The server's id of the session whose queued action actionId has become its completion; empty otherwise.
    [[nodiscard]] QString _queuedCompletionId(const QString& actionId);
    // The change clock's key of the session id (what its changes are queued under).
    [[nodiscard]] QString _sessionKey(const QString& id) const;
    // The key of the subject tag (its deletion's path).
    [[nodiscard]] QString _subjectKey(const QString& tag) const;
    // The stored copy of session under the server's id, its contents kept.
    StudySessionModel _takeServerId(const StudySessionModel& session, const QString& serverId);
    // The stored copy replaced by the record a completion answered with (see logSession).
    StudySessionModel _takeCompletion(const StudySessionModel& session, const QString& serverId, const Json& answer);

    // The stored sessions as last read, until the store reports a change of their key: reading thousands of
    // them (dates in local time) is too slow to repeat for every screen that opens.
    mutable std::optional<QList<StudySessionModel>> _sessionMemo;
    // Whether the memo holds every readable stored session (none was dropped as a copy of another), so that a
    // change of one session can be written as that one record.
    mutable bool _memoWhole = false;
    // Today's figures added up from the memo above, for the day they were added up on; forgotten with it.
    struct TodayTotals {
        QDate day;
        TodaySessionSummaryModel summary;
        int count = 0;
    };
    mutable std::optional<TodayTotals> _todayMemo;
    mutable QPointer<QObject> _memoSource;
    mutable QMetaObject::Connection _memoWatch;

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
