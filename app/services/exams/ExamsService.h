#pragma once
// The user's exam countdowns: the server owns them below "/exams" and "svo_cached_exams" mirrors them. Every
// write is stored on the device and queued in the outbox before its first try, so a quit, a sign-out or a lost
// answer never loses it. A new exam keeps its "ex_" id until its queued create goes through. Its first try may have made it on the server already (an answer lost at the
// time-out), so its edits and its deletion are queued as requests of their own behind that create: they go
// once the server's id has replaced the temporary one, never straight to the server under it.
//
// A fetched list, read by the change clock, keeps the device's copy of an exam whose change waits, is on its way
// or was made after the list was asked for, and leaves out one deleted here; it lands only for the account and
// session that asked. A new exam's answer is stored only while nothing edited or deleted the exam since.
#include "models/exams/ExamCountdown.h"
#include "services/sync/ChangeClock.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QRgb>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;
struct FirstTry;

class ExamsService : public QObject {
    Q_OBJECT
public:
    ExamsService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static ExamsService& instance();

    // The id of the queued create of an exam made offline.
    [[nodiscard]] static QString createActionId(const QString& localId);

    // The stored exams in stored order; an unreadable item is left out.
    [[nodiscard]] QList<ExamCountdown> getCached();
    // Never fails: anything but a list answer gives the stored exams.
    QCoro::Task<QList<ExamCountdown>> fetch();
    // The server's exam once the first try is answered, else the one kept on the device with its create queued
    // (offline, the time-out, held behind an earlier create). nullopt when the server refused it (any error
    // answer) or answered with no exam: nothing of it is kept then, and the refusal is kept for the dialog in
    // lastRejection(). nullopt too when another account signed in meanwhile (the exam stays with its own).
    QCoro::Task<std::optional<ExamCountdown>> create(QString title, QDateTime examDate, QRgb color, bool isPrimary,
                                                     QStringList subjects);
    QCoro::Task<> update(QString id, QString title, QDateTime examDate, bool isPrimary);
    QCoro::Task<> remove(QString id); // `delete`
    void _cacheUpsert(const ExamCountdown& exam);
    [[nodiscard]] static QString colorToHex(QRgb color);

    // What the last refused create was told: the status (0 when the answer was no record) and the message.
    struct Rejection {
        int status = 0;
        QString message;
    };
    [[nodiscard]] Rejection lastRejection() const { return _lastRejection; }

private:
    // A create's answer that still stands: the server's exam takes the place of the stored one (already under the
    // server's id), unless that one is gone.
    void _adoptServerCopy(const ExamCountdown& server);
    // The server's exams merged with what this device changed since the list was asked for, or still sends;
    // stored, and returned.
    QList<ExamCountdown> _keepChanges(const QList<ExamCountdown>& server, const ChangeClock::Merge& merge);
    void _withdrawCreate(const QString& localId, const FirstTry& tried);

    Rejection _lastRejection;

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
