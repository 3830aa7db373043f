#pragma once
// The exam checklist's data: the list under "svo_exam_checklist_<title, trimmed, lower-cased>" and the one
// "Checklist" record per exam of "/syllabus-tracker" (a syllabus subject: exam, no parent, "Checklist"). A change
// is stored at once; its save is a change of that record in the outbox, queued for the signed-in account before
// its first try, so it goes only with that account's token, is counted with what waits, and is replayed at the
// account's next sign-in. A newer save of one exam takes the place of an older one still waiting (the record's
// save id, SyllabusSubject::saveActionId), and waits behind one on its way. While a save waits or travels, the
// server's older record never replaces the stored list (ChangeClock.h); nor does one asked for before a change.
#include "models/exams/ChecklistTopic.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

class ApiClient;
class LocalStorageService;
class SyncService;

class ExamChecklistService : public QObject {
    Q_OBJECT
public:
    ExamChecklistService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static ExamChecklistService& instance();

    [[nodiscard]] static QString cacheKey(const QString& exam);
    // The stored list (an unreadable entry is left out; an unreadable list reads as empty). Where the device holds
    // none while the signed-in account's save of it waits (the list left with another account's sign-in), the
    // waiting save's list (WaitingChanges.h).
    [[nodiscard]] QList<ChecklistTopic> getCached(const QString& exam);
    // Stores the user's change (its save follows: save()).
    void saveLocal(const QString& exam, const QList<ChecklistTopic>& topics);
    // Whether the signed-in account's save of exam waits in the outbox.
    [[nodiscard]] bool hasUnsent(const QString& exam) const;
    // The id the outbox keeps a save of exam's checklist under.
    [[nodiscard]] static QString saveActionId(const QString& exam);

    // The list to show in place of the one shown: the server's when it should replace the stored one (it is then
    // stored), or, once another account signed in (or the user signed out) while it travelled, what the device
    // holds now, with nothing of the answer stored. nullopt otherwise: no usable record, a failure (logged), a
    // change made here since it was asked for.
    // A save of the exam waiting for the signed-in account is shown and kept first: the list it holds is stored
    // where the device lost it, a replay sends it, and only once it went is the server read; while it still waits,
    // its list is given.
    QCoro::Task<std::optional<QList<ChecklistTopic>>> fetch(QString exam);
    // Queues the list's POST for the signed-in account (in place of a waiting older save of the exam), then sends
    // it unless a save of the exam is on its way (the outbox sends it when that one ends). True when this save
    // reached the server now; false when it waits in the outbox, was refused (then told once), or the device could
    // not keep it (told by LocalSave). Never throws.
    // account: who made the change, when it was made before this call. Another account (or nobody) signed in now:
    // the save is queued for that account alone, sent with its next session and never with the token held now.
    QCoro::Task<bool> save(QString exam, QList<ChecklistTopic> topics, std::optional<QString> account = std::nullopt);

private:
    // A save marked unsent by an earlier version (a mark of the account whose lists the device holds) goes
    // through the outbox now; marks of other accounts are dropped, never sent.
    QCoro::Task<> _queueMarkedSave(QString exam);
    // The account whose lists the device holds (empty before the first sign-in).
    [[nodiscard]] QString dataOwner() const;
    [[nodiscard]] QString recordKey(const QString& exam) const;

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
};
