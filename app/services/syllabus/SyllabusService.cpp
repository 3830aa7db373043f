#include "services/syllabus/SyllabusService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "services/infra/ApiClient.h"
#include "services/sync/OutboxFallback.h"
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

bool SyllabusService::_saveWaitsInOutbox(const SyllabusSubject& subject) {
    const QString id = subject.saveActionId();
    for (const SyncAction& action : _store.getOutbox())
        if (action.id == id && _sync.belongsToCurrentUser(action)) return true;
    return false;
}

QCoro::Task<QList<SyllabusSubject>> SyllabusService::fetch() {
    QPointer<SyllabusService> self(this);
    QList<SyllabusSubject> cached = getCached();
    const QString account = _sync.currentUserId();
    try {
        const Json answer = co_await _api.get(kSyllabusPath);
        if (!self) co_return cached;
        // Another account signed in meanwhile: this answer is not theirs to store.
        if (!_sync.isCurrentAccount(account)) co_return getCached();
        if (!answer.is_array()) co_return cached;
        // Read what is stored now: a save may have changed the store while the request ran.
        cached = getCached();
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
            merged.append(match ? withDeviceFields(std::move(fresh), *match) : std::move(fresh));
        }
        // Subjects made offline whose save has not gone out yet are not on the server so far.
        for (const SyllabusSubject& c : cached) {
            if (!c.id.startsWith(u"sy_") || !_saveWaitsInOutbox(c)) continue;
            const bool onServer =
                std::any_of(merged.begin(), merged.end(), [&](const SyllabusSubject& m) { return m.sameRecordAs(c); });
            if (!onServer) merged.append(c);
        }
        JsonList stored;
        for (const SyllabusSubject& s : merged) stored.push_back(s.toJson());
        _store.saveEntityList(StoreKeys::syllabus, stored);
        co_return merged;
    } catch (...) {
        syllabusLog(QStringLiteral("[Syllabus fetch offline fallback]: "), std::current_exception());
    }
    co_return cached;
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
    const quint64 mine = ++_submitSequence;
    _lastSubmit.insert(actionId, mine);
    const outbox_fallback::FallbackLog log{lcSyllabus, QStringLiteral("[Syllabus save offline fallback]: ")};
    const outbox_fallback::Write write{QStringLiteral("POST"), kSyllabusPath, subject.toSavePayload(), actionId};
    std::optional<FirstTry> tried;
    std::exception_ptr unkept;
    try {
        tried = co_await outbox_fallback::keepThenSend(_sync, log, write);
    } catch (...) {
        unkept = std::current_exception();
    }
    if (!self) {
        if (unkept) std::rethrow_exception(unkept);
        co_return subject;
    }
    const bool newerWaits = _lastSubmit.value(actionId) != mine;
    if (!newerWaits) _lastSubmit.remove(actionId);
    if (unkept) std::rethrow_exception(unkept);
    // A newer save that could not go while this one was on its way goes when this try ends (the outbox starts
    // that run).
    if (!_sync.isCurrentAccount(tried->account)) co_return subject;
    if (!tried->sent() || !tried->answer.is_object()) co_return subject;
    SyllabusSubject fromServer;
    try {
        fromServer = SyllabusSubject::fromJson(tried->answer);
    } catch (...) {
        // The server has the save; only its answer cannot be read: the device copy stands.
        syllabusLog(QStringLiteral("[Syllabus save offline fallback]: "), std::current_exception());
        co_return subject;
    }
    SyllabusSubject merged = withDeviceFields(std::move(fromServer), subject);
    if (newerWaits) {
        // The device's topics are newer than this answer: the stored subject takes only the server's id.
        for (const SyllabusSubject& held : getCached())
            if (held.id == subject.id) {
                SyllabusSubject renamed = held;
                renamed.id = merged.id.isEmpty() ? held.id : merged.id;
                merged = renamed;
                break;
            }
    }
    LocalSave::run(_store, [&] { _cacheUpsert(merged, subject.id); });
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
    try {
        co_await _api.post(kCustomPath, body);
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
