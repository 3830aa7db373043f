#pragma once
// The data side of the home dashboard: the instant snapshot from the stores, the load of fresh figures (eight
// requests in flight together, each failing alone), the week builder, and the daily to-dos. To-do changes
// go to the store first and then to the sync outbox; only the day fetch talks to the server directly.
//
// The outbox later replaces a new to-do's temporary "td_" id by the server's in the store; the service sees
// that change of the stored list and announces it (todoIdChanged), so copies held by a screen can follow.
//
// A day's fetched to-dos, read by the change clock, keep the device's copy of a to-do whose change waits, is on
// its way or was made after the list was asked for, and leave out one deleted here. The day's list and the hub's
// figures land (in the store, and for the caller) only for the account and session that asked; otherwise the
// caller gets what the device holds for the one signed in now.
#include "core/Json.h"
#include "models/dashboard/DashboardData.h"
#include "models/todos/TodoModel.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QDate>
#include <QObject>
#include <QPointer>
#include <optional>

class Preferences;

class ApiClient;
class LocalStorageService;
class SyncService;

class DashboardService : public QObject {
    Q_OBJECT
public:
    DashboardService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    ~DashboardService() override;
    static DashboardService& instance();

    // ---- To-dos ----
    // One day's to-dos from the server (a non-empty answer replaces that day's stored to-dos, keeping other days
    // and every unsent "td_" to-do); offline, the stored ones of that day and those without a day. Never fails.
    QCoro::Task<TodoList> fetchTodosForDate(QDateTime date);
    QCoro::Task<TodoList> _fetchTodosSafe();
    [[nodiscard]] TodoList _loadCachedTodos();
    // The stored to-dos when this service holds them as the store has them now (read whole off the interface's
    // thread, or landed by a day's merge), without reading anything.
    [[nodiscard]] std::optional<TodoList> heldTodos() const;
    // The stored to-do of that id, if any.
    [[nodiscard]] std::optional<TodoModel> _cachedTodo(const QString& storedId);
    [[nodiscard]] static TodoList _defaultFallbackTodos();
    QCoro::Task<TodoModel> addTodo(QString title, TodoPriority level, std::optional<QString> customLabel,
                                   std::optional<QDateTime> dueDate);
    // None when the store holds no to-do with that id (nothing is stored or queued then).
    QCoro::Task<std::optional<TodoModel>> updateTodo(QString id, TodoPriority level, QString title,
                                                     std::optional<QString> customLabel);
    // True when the store held the to-do and now holds the new value.
    QCoro::Task<bool> toggleTodo(QString id, bool completed);
    QCoro::Task<> deleteTodo(QString id);
    // The id a to-do has in the store now: the server's id once the outbox swapped a temporary one, else id.
    [[nodiscard]] QString currentTodoId(const QString& id) const;

    // ---- Dashboard figures ----
    // At once from the stores; never touches the network and never fails (an unreadable store counts as empty).
    [[nodiscard]] DashboardData getCachedDashboardData();
    // The snapshot as far as it is at hand at once: whole when held or when the stored lists are short; else the
    // stored to-dos' first rows and the figures of the short stored lists (whole false), for a page's first frame.
    struct FirstSnapshot {
        DashboardData data;
        bool whole = true;
    };
    [[nodiscard]] FirstSnapshot firstDashboardData();
    // The same snapshot as getCachedDashboardData, the long stored lists read on a worker (at once when held).
    QCoro::Task<DashboardData> loadCachedDashboardData();
    // The snapshot merged with fresh answers. Never fails: on an error it returns the snapshot.
    QCoro::Task<DashboardData> loadDashboardData();

    // Monday to Sunday of the current week, from session records (JSON as stored or as the server sends them).
    static WeekActivity buildWeekActivityFromSessions(const JsonList& sessions, int todayMinutes = 0,
                                                      int todaySessions = 0);
    // The same for the week of `at`, reading no clock: for work off the interface's thread.
    static WeekActivity weekActivityAt(const JsonList& sessions, const QDateTime& at, int todayMinutes = 0,
                                       int todaySessions = 0);
    static WeekActivity defaultCurrentWeekActivity(int todayMinutes = 0);
    // The seven local midnights of the current week, Monday first (calendar days, so a clock change is one day).
    static QList<QDateTime> currentWeekDays();
    // The first session of each group of the same session (equal id, or equal subject, type, length within 2 s
    // and an end within 90 s), in order.
    static JsonList deduplicateSessions(const JsonList& sessions);
    [[nodiscard]] static bool isSameSession(const Json& a, const Json& b);
    // The daily goal in minutes from goal objects: the first whose "type" or "frequency" is "DAILY" and whose
    // target is a time ("hours" are turned into minutes). nullopt when there is none. Throws on a bad number.
    static std::optional<int> dailyTargetMinutes(const JsonList& goals);

    struct SummaryFigures {
        int minutes = 0;
        int sessions = 0;
        Json raw;
    };
    struct StreakFigures {
        int current = 1;
        int longest = 1;
        bool frozen = false;
    };
    QCoro::Task<std::optional<SummaryFigures>> _fetchTodaySummarySafe();
    QCoro::Task<std::optional<StreakFigures>> _fetchStreakSafe();
    QCoro::Task<std::optional<JsonList>> _fetchGoalsSafe();
    QCoro::Task<std::optional<Json>> _fetchCheckinSafe();
    QCoro::Task<JsonList> _fetchTimetablesSafe();
    QCoro::Task<int> _fetchRevisionDueSafe();
    QCoro::Task<WeekActivity> _fetchWeeklyActivitySafe();

Q_SIGNALS:
    // A stored to-do's temporary id was replaced by the server's.
    void todoIdChanged(const QString& oldId, const QString& newId);

private:
    // The stored to-dos of that day and those without a day.
    [[nodiscard]] TodoList _storedTodosOf(const QString& dayKey);
    // The server's to-dos of a day merged with what this device changed since the list was asked for, or still
    // sends; stored (a non-empty answer), and returned.
    TodoList _keepChanges(const QString& dayKey, const TodoList& server, const ChangeClock::Merge& merge);
    // The same, with the stored list read and its rows made on a worker and the clock asked a slice at a time;
    // landed in one step while nothing changed meanwhile. None when it could not land (the caller merges here).
    QCoro::Task<std::optional<TodoList>> _keepChangesOffThread(ChangeClock::Ask asked, QString dayKey, TodoList server);
    void _holdTodos(TodoList todos);
    // The stored to-do a change of the one shown as shownId is made to: the device's copy of a create that waits
    // when a server's to-do stands for it on the day (the server's copy is not stored), else shownId.
    [[nodiscard]] QString _changedTodoId(const QString& shownId);
    void _watchStore();
    void _onStoreChanged(const QString& key);
    QString _newTemporaryId();

    [[nodiscard]] DashboardData _buildCachedDashboardData();
    [[nodiscard]] DashboardData _buildCachedDashboardData(TodoList todos, const JsonList& sessionsNear, bool storedAny);
    [[nodiscard]] std::optional<DashboardData> _heldSnapshot();
    // Up to these, the stored lists are read at once for the first frame; longer ones off the interface's thread.
    static constexpr qsizetype kWholeSnapshotTodos = 200;
    static constexpr qsizetype kWholeSnapshotSessions = 500;
    static constexpr qsizetype kFirstTodos = 40;

    // The last snapshot from the stores, for the day it was made and the store it was read from.
    struct CachedSnapshot {
        QDate day;
        const Preferences* prefs = nullptr;
        DashboardData data;
    };
    std::optional<CachedSnapshot> _snapshot;
    QPointer<Preferences> _watchedPrefs;
    // The stored to-dos' texts and ids as last seen: a change is compared row by row, decoding only what differs.
    QStringList _lastTodoTexts;
    // Read from those texts when the list first changes, not as the store is first watched.
    std::optional<QStringList> _lastTodoIds;
    // The stored to-dos as last read, for the store's revision of them: a year of to-dos is read once, not for
    // every day's fetch and every change.
    std::optional<TodoList> _heldTodos;
    quint64 _heldTodosRevision = 0;
    // Set when held as a merge landed or read them: the store's mark of that list, told without decoding it.
    std::optional<quint64> _heldTodosMark;
    QPointer<Preferences> _heldTodosPrefs;
    [[nodiscard]] QStringList _storedTodoTexts();
    // The stored sessions' texts, shared with the store: decoded where they are used, off the interface's thread.
    [[nodiscard]] QStringList _storedSessionTexts();
    // The stored sessions that may fall in the week of today (storedAny: whether any session is stored).
    [[nodiscard]] JsonList _storedSessionsNear(const QDate& today, bool& storedAny);
    [[nodiscard]] QStringList _todoIdsOf(const QStringList& texts) const;
    bool _watching = false;
    QHash<QString, QString> _swappedIds;
    // The server's to-dos the last day's fetch showed as the device's copy of a create that waits: server id ->
    // stored temporary id.
    QHash<QString, QString> _standIns;
    qint64 _lastTemporaryMs = 0;

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
