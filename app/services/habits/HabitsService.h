#pragma once
// The habit tracker's data. The server owns the habits, their ticked days and one note a month; the store keeps a
// copy of every month read or written ("svo_cached_habits_<year>_<month>": the habit records in the server's
// order, then one note item). Reads answer from that copy when the server cannot be reached. A write changes the
// copy and queues its request in the outbox, with its account, before the request first goes: a quit, a kill or
// a sign-out while it travels loses nothing, and the outbox replays what did not go through. No failure reaches
// the caller. A habit made offline ("hb_") is renamed, ticked and deleted through the outbox, behind its create:
// never under that id.
//
// Every change of a stored month reads, changes and writes the list with no wait in between, so writes that
// overlap in time never lose each other's changes.
//
// A fetched month, read by the change clock, keeps what this device changed while that change waits, is on its
// way or was made after the month was asked for: a habit's record (by its path; a tick is a change of its habit, so
// while one waits the habit stays with the device's ticks) and the month's note (by the id its save is queued
// under); a habit deleted here stays away. It lands only for the account and session that asked.
#include "core/Json.h"
#include "models/habits/HabitRow.h"
#include "models/habits/HabitsAnalytics.h"
#include "models/habits/HabitsMonth.h"
#include "services/infra/Refusal.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QString>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

class HabitsService : public QObject {
    Q_OBJECT
public:
    // Where a habit created on the device lands in the stored month's records until the server orders it.
    static constexpr int kLocalPosition = 999;

    HabitsService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static HabitsService& instance();

    QCoro::Task<HabitsMonth> fetchMonth(int year, int month);
    // The stored month; without one, the previous month's habits without their ticks and note.
    [[nodiscard]] HabitsMonth getCached(int year, int month);
    // The four habits shown before the user has any (never stored, never sent).
    [[nodiscard]] static QList<HabitRow> getStarterHabits();
    QCoro::Task<HabitsAnalytics> fetchAnalytics(int year, int month);

    // What a create gives back: the server's id, or a local "hb_" id whose creation waits in the outbox. No id when
    // the server refused the habit (the device lets it go too, and `refusal` says why) or when its account signed
    // out before the first answer.
    struct Created {
        QString id;
        std::optional<Refusal> refusal;
    };
    QCoro::Task<Created> createHabit(QString name, QRgb color, int year, int month);
    QCoro::Task<> updateHabit(QString id, QString name, int year, int month);
    QCoro::Task<> deleteHabit(QString id, int year, int month);
    // Sets one day of a habit to the wanted state. The request carries that state, so a replay after a lost
    // answer cannot undo it. A habit whose creation has not reached the server ("hb_") has its ticks queued
    // behind that creation instead of sent.
    QCoro::Task<> toggleEntry(QString habitId, int year, int month, int day, bool completed);
    QCoro::Task<> saveNote(QString content, int year, int month);

    // "yyyy-MM-dd".
    [[nodiscard]] static QString dateKey(int year, int month, int day);
    // "#RRGGBB", alpha dropped.
    [[nodiscard]] static QString colorToHex(QRgb color);
    // None for a text that is not a colour.
    [[nodiscard]] static std::optional<QRgb> _parseColor(const std::optional<QString>& text);
    [[nodiscard]] static QString _cacheKey(int year, int month);
    // Throws json::ReadError for a record whose position or days are not numbers.
    [[nodiscard]] static HabitRow _toScreenShape(const Json& record);
    void _upsertCachedHabit(int year, int month, Json record);

    // The outbox id of a failed (or held) tick: "habit_toggle_<id>_<date>_<microseconds>", the microseconds
    // real and rising, so two ticks in one millisecond stay two actions.
    [[nodiscard]] static QString toggleActionId(const QString& habitId, const QString& date);

    // The outbox id of a month's note save: a newer text replaces a save that still waits.
    [[nodiscard]] static QString noteActionId(int year, int month);

private:
    // The server's month (its habit records, then its note item) merged with what this device changed since the
    // month was asked for, or still sends; stored, and returned.
    JsonList _keepChanges(int year, int month, JsonList server, Json note, const ChangeClock::Merge& merge);
    // "hb_" + epoch ms, the next free millisecond when a stored or queued habit holds that one.
    [[nodiscard]] QString _newLocalId(int year, int month);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
