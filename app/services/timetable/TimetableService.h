#pragma once
// The user's active timetable: its slots on the server below "/timetables/{id}/slots", the local copy in
// "svo_store_timetables" and the active id in "svo_active_timetable_id". Every slot write is stored on the
// device and queued in the outbox before its first try; a new slot keeps its "ts_" id until its queued POST
// goes through. That POST's
// first try may have made the slot on the server already (an answer lost at the time-out), so an edit or a
// deletion of the slot is queued as a request of its own behind it, and goes once the server's id has replaced
// the temporary one.
//
// A fetched list, read by the change clock, keeps the device's copy of a slot whose change waits, is on its way
// or was made after the list was asked for, and leaves out one deleted here; it lands only for the account and
// session that asked. A new slot's answer is stored only while nothing edited or deleted the slot since.
#include "models/timetable/TimetableSlot.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QRgb>
#include <memory>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

class TimetableService : public QObject {
    Q_OBJECT
public:
    TimetableService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static TimetableService& instance();

    // Never fails: anything but a usable answer gives the stored slots.
    QCoro::Task<QList<TimetableSlot>> fetch();
    // The stored slots; one that cannot be read is skipped.
    [[nodiscard]] QList<TimetableSlot> getCached();
    // The server's slot once the first try is answered, else the one kept on the device with its POST queued.
    // nullopt without a timetable, for a refusal (400, 404, 422) or an answer without a slot (nothing is kept
    // then), and when another account signed in meanwhile.
    QCoro::Task<std::optional<TimetableSlot>> addSlot(QString subject, QDate date, QString startTime, QString endTime,
                                                      QRgb color, QString location, QString notes);
    // Stores the slot and sends its keys but "id"; queued on failure. True once it is stored.
    QCoro::Task<bool> updateSlot(TimetableSlot slot);
    QCoro::Task<> deleteSlot(QString slotId);
    // The active timetable id: when none is known, the account's list is read first, and the default timetable is
    // made only when that list answered empty; none when the list cannot be read. One creation at a time.
    QCoro::Task<std::optional<QString>> _ensureTimetable();
    // The client request id of the first timetable's create for account (kept in the store until it is answered).
    QString _createRequestId(const QString& account);
    // Forgets account's, once an answer named its timetable (other accounts' stay).
    void _forgetCreateRequestId(const QString& account);
    void _cacheUpsert(const TimetableSlot& slot);
    // Forgets the in-memory timetable id (a new session may be another account's).
    void forgetActiveTimetable();

    [[nodiscard]] static QList<TimetableSlot> slotsFor(const QList<TimetableSlot>& slotList, const QDate& date);
    [[nodiscard]] static QString to12Hour(const QString& text);
    [[nodiscard]] static QString to24Hour(const QString& text);
    [[nodiscard]] static QString formatDuration(int startMinutes, int endMinutes);
    [[nodiscard]] static QString createActionId(const QString& localId);
    [[nodiscard]] static QString updateActionId(const QString& slotId);

Q_SIGNALS:
    // A creation of the default timetable ended (the waiting additions read its id).
    void ensureFinished();

private:
    QCoro::Task<std::optional<QString>> _createTimetable();
    // Reads the account's timetables: true when it has none, false when it has one (now the active one), none when
    // the list cannot be read (a failure, an answer that is no list or names no id, another account's).
    QCoro::Task<std::optional<bool>> _readHasNone();
    // A create's answer that still stands: the server's slot takes the place of the stored one (already under the
    // server's id), unless that one is gone.
    void _adoptServerCopy(const TimetableSlot& server);
    // The server's slots merged with what this device changed since the list was asked for, or still sends;
    // stored, and returned.
    QList<TimetableSlot> _keepChanges(const QList<TimetableSlot>& server, const ChangeClock::Merge& merge);
    void _setActiveId(const std::optional<QString>& id);
    void _loadActiveId();

    std::optional<QString> _activeTimetableId;
    bool _activeLoaded = false;
    // The stored slots as last read, and the store's revision of them then.
    QList<TimetableSlot> _cachedSlots;
    std::optional<quint64> _cachedRevision;
    struct Pending;
    std::shared_ptr<Pending> _ensuring;
    // The client request id of the default timetable's creation, kept until an answer names the timetable: a try
    // that went unanswered may have made it, and the next one must not make a second.

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
