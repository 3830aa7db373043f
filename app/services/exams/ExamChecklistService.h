#pragma once
// The exam checklist's data: the list under "svo_exam_checklist_<title, trimmed, lower-cased>" and the one
// "Checklist" record per exam of "/syllabus-tracker". A change is stored at once and marked unsent until a save
// succeeds; while the mark is set, the server's older record never replaces the stored list (a fetch sends the
// stored list instead). A mark, like the lists, is the account's whose data the device holds. A change also
// touches the change clock under the list's store key (ChangeClock.h), so a record asked for before the change,
// even one answered after its save cleared the mark, never replaces it.
#include "models/exams/ChecklistTopic.h"

#include <QCoro/QCoroTask>
#include <QHash>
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
    // The stored list (an unreadable entry is left out; an unreadable list reads as empty).
    [[nodiscard]] QList<ChecklistTopic> getCached(const QString& exam);
    // Stores the user's change and marks it unsent.
    void saveLocal(const QString& exam, const QList<ChecklistTopic>& topics);
    [[nodiscard]] bool hasUnsent(const QString& exam) const;

    // The list to show in place of the one shown: the server's when it should replace the stored one (it is then
    // stored), or, once another account signed in (or the user signed out) while it travelled, what the device
    // holds now, with nothing of the answer stored. nullopt otherwise: no usable record, a failure (logged), a
    // change made here since it was asked for, or unsent changes (which are sent instead).
    QCoro::Task<std::optional<QList<ChecklistTopic>>> fetch(QString exam);
    // POSTs the list; true when the server took it. Never throws; a failure is logged.
    // Saves of one exam go one at a time, in the order asked: a save asked for while another of the exam is on its
    // way waits for its answer, and of the saves that waited only the last asked goes (every save sends the whole
    // list); the others end with its result.
    QCoro::Task<bool> save(QString exam, QList<ChecklistTopic> topics);

Q_SIGNALS:
    // A save of exam has its answer (or failed).
    void saveEnded(const QString& exam);

private:
    // The POST of one save, its answer weighed.
    QCoro::Task<bool> _send(QString exam, QList<ChecklistTopic> topics);
    void setUnsent(const QString& exam, bool unsent);
    // The account whose lists the device holds (empty before the first sign-in).
    [[nodiscard]] QString dataOwner() const;

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
    // Per exam (its record on the server, the title as given): how many saves were asked, the number of the last
    // one that went and ended and its result, and whether one is on its way.
    struct Saves {
        quint64 asked = 0;
        quint64 ended = 0;
        bool endedOk = false;
        bool sending = false;
    };
    QHash<QString, Saves> _saves;
};
