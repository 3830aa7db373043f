#pragma once
// The syllabus tracker's data: the user's subjects per exam ("/syllabus-tracker"), kept in "svo_store_syllabus"
// and refreshed from the server, the master catalogue of exams, subjects, sub-subjects and topics
// ("/exam-master"), and the user's own exam and subject names ("/syllabus-tracker/custom").
// Completion is the server's once this device's saves of the subject are answered; yield labels and notes live on
// this device and are carried over by topic name.
// No operation throws outward but a save the device could not write (LocalSaveError, the user told): reads
// fall back to the device copy or an empty list. A save is stored and queued in the outbox together (one queued
// save per exam, subject and parent) before its first try, so a quit or a lost answer loses nothing.
//
// Saves of one subject go out one at a time: a save asked for while another of the same subject is on its way
// takes that one's place in the outbox and goes once it has its answer, under the id it brought back. A save
// answered with a new id announces it through subjectIdChanged, so views holding the old id can follow.
#include "models/syllabus/SyllabusSubject.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class ApiClient;
class LocalStorageService;
class SyncService;

class SyllabusService : public QObject {
    Q_OBJECT
public:
    SyllabusService(ApiClient& api, LocalStorageService& store, SyncService& sync);
    static SyllabusService& instance();

    // The stored subjects in stored order; an entry that cannot be read is skipped (and logged).
    [[nodiscard]] QList<SyllabusSubject> getCached();
    // GET "/syllabus-tracker" merged with the device copy (notes and yield labels by subject id, else by exam,
    // subject and parent; then by topic name) and stored whole. A subject whose save is not answered yet (it waits
    // in the outbox or is on its way), or was saved after the list was asked for, stays as the device holds it,
    // also when the server's list does not hold it yet. Any other answer, a failure, or an answer that reaches
    // another account or session: the device copy.
    QCoro::Task<QList<SyllabusSubject>> fetch();
    // Stores the subject, then POSTs it; the result is the server's record merged with the device's notes, or
    // the subject as given when the save was queued or answered without a record. An answer that a later save of
    // the subject overtook gives the stored subject only the server's id.
    QCoro::Task<SyllabusSubject> saveSubject(SyllabusSubject subject);
    // Replaces the stored entry whose id is replacingId (else the subject's id) in place, or appends.
    void _cacheUpsert(const SyllabusSubject& subject, const QString& replacingId = {});

    // POSTs a custom name through the outbox (kept for the signed-in account until the server has it). Never fails.
    QCoro::Task<> saveCustomEntry(QString type, QString name, QString examName = {}, QString parentName = {});
    QCoro::Task<QStringList> fetchCustomExams();
    QCoro::Task<QStringList> fetchCustomSubjects(QString examName);
    QCoro::Task<QList<Json>> fetchMasterExams();
    QCoro::Task<QList<Json>> fetchMasterSubjects(QString examId);
    QCoro::Task<QList<Json>> fetchMasterSubSubjects(QString examId, QString subjectId);
    QCoro::Task<QStringList> fetchMasterTopics(QString examId, QString subjectId);

    // The device's notes and yield labels of `from` laid over `fresh`, matched by topic name.
    [[nodiscard]] static SyllabusSubject withDeviceFields(SyllabusSubject fresh, const SyllabusSubject& from);

Q_SIGNALS:
    // A save was answered with a record whose id differs from the one the subject was saved under.
    void subjectIdChanged(const QString& oldId, const QString& newId);

private:
    QCoro::Task<QList<Json>> _catalogue(QString path, QString tag);
    QCoro::Task<QStringList> _customNames(Json query, QString tag);

    ApiClient& _api;
    LocalStorageService& _store;
    SyncService& _sync;
    // Ids that a save's answer replaced: a later save still holding the old id goes under the new one.
    QHash<QString, QString> _replacedIds;
};
