#include "services/syllabus/SyllabusService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/sync/ChangeClock.h"
#include "services/sync/OutboxFallback.h"
#include "services/sync/RecordNames.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/LocalStorageService.h"
#include "store/EntityUpsert.h"

#include <QPointer>

Q_LOGGING_CATEGORY(lcSyllabus, "strivora.syllabus", QtInfoMsg)

namespace {

const QString kSyllabusPath = QStringLiteral("/syllabus-tracker");
const QString kCustomPath = QStringLiteral("/syllabus-tracker/custom");

void syllabusLog(const QString& tag, const std::exception_ptr& e) {
    logx::line(lcSyllabus(), tag + async::errorText(e));
}

QString syllabusExamPath(const QString& examId) { return QStringLiteral("/exam-master/") + ApiConstants::segment(examId); }

QString subjectPath(const QString& examId, const QString& subjectId) {
    return syllabusExamPath(examId) + QStringLiteral("/subjects/") + ApiConstants::segment(subjectId);
}

// The record a save of the subject changes, as the outbox names it from the save's body (one per exam, parent and
// subject): also a save queued under an earlier form of its id.
QString syllabusRecordKey(SyncService& sync, const SyllabusSubject& subject) {
    return sync.changes().itemKey(kSyllabusPath,
                                  RecordKind::idOf({subject.exam, subject.parentSubject, subject.subject}));
}

} // namespace

SyllabusService::SyllabusService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

SyllabusService& SyllabusService::instance() { return ServiceRegistry::instance().get<SyllabusService>(); }

QList<SyllabusSubject> SyllabusService::getCached() {
    QList<SyllabusSubject> out;
    // Read in place: a year of subjects is not copied out of the store first.
    _store.forEachEntity(StoreKeys::syllabus, [&out](const Json& item) {
        try {
            out.append(SyllabusSubject::fromJson(item));
        } catch (const std::exception& e) {
            logx::line(lcSyllabus(), QStringLiteral("[Syllabus cache skipped an entry]: ") + QString::fromUtf8(e.what()));
        }
    });
    return out;
}

SyllabusSubject SyllabusService::withDeviceFields(SyllabusSubject fresh, const SyllabusSubject& from) {
    for (SyllabusTopic& topic : fresh.topics)
        for (const SyllabusTopic& known : from.topics)
            if (known.name == topic.name) {
                topic = topic.copyWith(known.notes, known.yieldLabel);
                break;
            }
    return fresh;
}

QCoro::Task<QList<SyllabusSubject>> SyllabusService::fetch() {
    QPointer<SyllabusService> self(this);
    ChangeClock::Ask asked;
    try {
        asked = _sync.changes().ask();
    } catch (...) {
        // What waits in the outbox cannot be known: the device copy stands, as offline.
        syllabusLog(QStringLiteral("[Syllabus fetch offline fallback]: "), std::current_exception());
        co_return getCached();
    }
    Json answer;
    try {
        answer = co_await _api.get(kSyllabusPath);
    } catch (...) {
        syllabusLog(QStringLiteral("[Syllabus fetch offline fallback]: "), std::current_exception());
        co_return self ? getCached() : QList<SyllabusSubject>();
    }
    if (!self) co_return {};
    try {
        const ChangeClock::Merge merge = _sync.changes().merge(asked);
        // Another account or session now: this answer is not theirs to store.
        if (!merge.current() || !answer.is_array()) co_return getCached();
        // What is stored now: a save may have changed the store while the request ran.
        const QList<SyllabusSubject> cached = getCached();
        QList<SyllabusSubject> merged;
        for (const Json& item : answer) {
            if (!item.is_object()) continue;
            SyllabusSubject fresh = SyllabusSubject::fromJson(item);
            const SyllabusSubject* match = nullptr;
            for (const SyllabusSubject& c : cached)
                if (c.id == fresh.id) {
                    match = &c;
                    break;
                }
            // A subject made on this device carries its temporary id until a save's answer replaces it; once its
            // queued save has reached the server, the record is found by its names.
            if (!match)
                for (const SyllabusSubject& c : cached)
                    if (c.sameRecordAs(fresh)) {
                        match = &c;
                        break;
                    }
            // A subject is saved whole under its names: a save of it that is not answered yet, or was answered
            // after this list was asked for, is newer than the server's copy here.
            const ChangeClock::Copy copy = merge.copyOf(syllabusRecordKey(_sync, fresh));
            if (copy == ChangeClock::Copy::Deleted) continue;
            if (match && copy == ChangeClock::Copy::Device)
                merged.append(*match);
            else
                merged.append(match ? withDeviceFields(std::move(fresh), *match) : std::move(fresh));
        }
        // Subjects saved on this device that the server's list does not hold yet.
        for (const SyllabusSubject& c : cached) {
            const bool listed = std::any_of(merged.begin(), merged.end(), [&](const SyllabusSubject& m) {
                return m.id == c.id || m.sameRecordAs(c);
            });
            if (!listed && merge.copyOf(syllabusRecordKey(_sync, c)) == ChangeClock::Copy::Device) merged.append(c);
        }
        JsonList stored;
        for (const SyllabusSubject& s : merged) stored.push_back(s.toJson());
        _store.saveEntityList(StoreKeys::syllabus, stored);
        co_return merged;
    } catch (...) {
        syllabusLog(QStringLiteral("[Syllabus fetch offline fallback]: "), std::current_exception());
    }
    co_return getCached();
}

void SyllabusService::_cacheUpsert(const SyllabusSubject& subject, const QString& replacingId) {
    const QString key = replacingId.isEmpty() ? subject.id : replacingId;
    JsonList list = _store.getEntityList(StoreKeys::syllabus);
    entity_upsert::upsertById(list, key, subject.toJson());
    _store.saveEntityList(StoreKeys::syllabus, list);
}

QCoro::Task<SyllabusSubject> SyllabusService::saveSubject(SyllabusSubject subject) {
    QPointer<SyllabusService> self(this);
    // A view may still hold the id that an earlier save's answer replaced.
    // (Bounded: ids handed back and forth by the server must not hold the save in a loop.)
    for (int hop = 0; hop < 8 && _replacedIds.contains(subject.id); ++hop) subject.id = _replacedIds.value(subject.id);
    // The device copy and the request are kept together before the first try, the request in place of an older
    // save of the subject still queued (or on its way, which then carries the newest topics after it).
    LocalSave::runThenQueue(_store, [&] { _cacheUpsert(subject); });
    const QString actionId = subject.saveActionId();
    const outbox_fallback::FallbackLog log{lcSyllabus, QStringLiteral("[Syllabus save offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("POST"), kSyllabusPath, subject.toSavePayload(), actionId};
    const FirstTry tried = co_await outbox_fallback::keepThenSend(_sync, log, write);
    if (!self) co_return subject;
    // A newer save that could not go while this one was on its way goes when this try ends (the outbox starts
    // that run).
    if (!tried.sent() || !tried.answer.is_object()) co_return subject;
    // The session that made this save is over (another account, or a sign-out): nothing of it lands here.
    if (!_sync.isCurrentAccount(tried.account) || tried.session != _sync.changes().session()) co_return subject;
    SyllabusSubject fromServer;
    try {
        fromServer = SyllabusSubject::fromJson(tried.answer);
    } catch (...) {
        // The server has the save; only its answer cannot be read: the device copy stands.
        syllabusLog(QStringLiteral("[Syllabus save offline fallback]: "), std::current_exception());
        co_return subject;
    }
    SyllabusSubject merged = withDeviceFields(std::move(fromServer), subject);
    const QString record = syllabusRecordKey(_sync, subject);
    if (_sync.answerStands(tried, {record})) {
        LocalSave::run(_store, [&] { _cacheUpsert(merged, subject.id); });
        // The server's word on the subject, stored here: a list asked for before it is older.
        _sync.changes().touch(record);
    } else {
        // A later save of the subject began: the device's topics are newer than this answer, and the stored
        // subject takes only the server's id.
        for (const SyllabusSubject& stored : getCached())
            if (stored.id == subject.id) {
                SyllabusSubject renamed = stored;
                if (!merged.id.isEmpty()) renamed.id = merged.id;
                merged = renamed;
                LocalSave::run(_store, [&] { _cacheUpsert(merged, subject.id); });
                break;
            }
    }
    if (!merged.id.isEmpty() && merged.id != subject.id) {
        _replacedIds.insert(subject.id, merged.id);
        Q_EMIT subjectIdChanged(subject.id, merged.id);
    }
    co_return merged;
}

QCoro::Task<> SyllabusService::saveCustomEntry(QString type, QString name, QString examName, QString parentName) {
    Json body = Json::object();
    body["type"] = json::toStd(type);
    body["name"] = json::toStd(name);
    body["examName"] = json::toStd(examName);
    body["parentName"] = json::toStd(parentName);
    // Kept in the outbox for the signed-in account until the server has it, named by a request id as every create
    // is: a server that sees it twice makes it once.
    const QString requestId = SyncService::newRequestId();
    const outbox_fallback::FallbackLog log{lcSyllabus, QStringLiteral("[Syllabus saveCustomEntry error]: ")};
    outbox_fallback::Write write{QStringLiteral("POST"), kCustomPath, body, std::nullopt, requestId};
    write.tellRefusal = true;
    try {
        co_await outbox_fallback::keepThenSend(_sync, log, write);
    } catch (...) {
        syllabusLog(QStringLiteral("[Syllabus saveCustomEntry error]: "), std::current_exception());
    }
}

QCoro::Task<QStringList> SyllabusService::_customNames(Json query, QString tag) {
    QStringList names;
    try {
        const Json answer = co_await _api.get(kCustomPath, query);
        if (answer.is_array())
            for (const Json& item : answer) {
                const QString name = item.is_null() ? QString() : json::textForm(item);
                if (!name.isEmpty()) names.append(name);
            }
    } catch (...) {
        syllabusLog(tag, std::current_exception());
        names.clear();
    }
    co_return names;
}

QCoro::Task<QStringList> SyllabusService::fetchCustomExams() {
    Json query = Json::object();
    query["type"] = "exam";
    const QString tag = QStringLiteral("[Syllabus custom exams fetch error]: ");
    co_return co_await _customNames(query, tag);
}

QCoro::Task<QStringList> SyllabusService::fetchCustomSubjects(QString examName) {
    if (examName.trimmed().isEmpty()) co_return QStringList();
    Json query = Json::object();
    query["type"] = "subject";
    query["examName"] = json::toStd(examName);
    const QString tag = QStringLiteral("[Syllabus custom subjects fetch error]: ");
    co_return co_await _customNames(query, tag);
}

QCoro::Task<QList<Json>> SyllabusService::_catalogue(QString path, QString tag) {
    QList<Json> out;
    try {
        const Json answer = co_await _api.get(path);
        if (answer.is_array())
            for (const Json& item : answer)
                if (item.is_object()) out.append(item);
    } catch (...) {
        syllabusLog(tag, std::current_exception());
        out.clear();
    }
    co_return out;
}

QCoro::Task<QList<Json>> SyllabusService::fetchMasterExams() {
    const QString path = QStringLiteral("/exam-master");
    const QString tag = QStringLiteral("[Syllabus fetchMasterExams error]: ");
    co_return co_await _catalogue(path, tag);
}

QCoro::Task<QList<Json>> SyllabusService::fetchMasterSubjects(QString examId) {
    const QString path = syllabusExamPath(examId) + QStringLiteral("/subjects");
    const QString tag = QStringLiteral("[Syllabus fetchMasterSubjects error]: ");
    co_return co_await _catalogue(path, tag);
}

QCoro::Task<QList<Json>> SyllabusService::fetchMasterSubSubjects(QString examId, QString subjectId) {
    const QString path = subjectPath(examId, subjectId) + QStringLiteral("/children");
    const QString tag = QStringLiteral("[Syllabus fetchMasterSubSubjects error]: ");
    co_return co_await _catalogue(path, tag);
}

QCoro::Task<QStringList> SyllabusService::fetchMasterTopics(QString examId, QString subjectId) {
    const QString path = subjectPath(examId, subjectId) + QStringLiteral("/topics");
    const QString tag = QStringLiteral("[Syllabus fetchMasterTopics error]: ");
    const QList<Json> topics = co_await _catalogue(path, tag);
    QStringList names;
    for (const Json& topic : topics) {
        const auto it = topic.find("name");
        if (it == topic.end() || it->is_null()) continue;
        const QString name = json::textForm(*it);
        if (!name.isEmpty()) names.append(name);
    }
    co_return names;
}
