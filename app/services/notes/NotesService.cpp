#include "services/notes/NotesService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/ServiceRegistry.h"
#include "models/notes/NoteContent.h"
#include "models/notes/NotesLog.h"
#include "services/infra/ApiClient.h"
#include "services/sync/SyncPull.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/EntityStore.h"
#include "store/EntityUpsert.h"
#include "store/LocalStorageService.h"

#include <QPointer>
#include <QSet>
#include <iterator>

namespace {

void notesLog(const QString& tag, const QString& error) { logx::line(lcNotes(), tag + error); }

QString notePath(const QString& id) { return QStringLiteral("/notes/") + ApiConstants::segment(id); }

bool isBlank(const std::optional<QString>& text) { return !text || text->trimmed().isEmpty(); }

// The values a save derives from what it was given, and the body it sends (members in the server's order).
struct PreparedSave {
    QString title;
    QString content;
    QString plainText;
    int wordCount = 0;
    int readingTime = 1;
    Json body;
};

PreparedSave prepareSave(const NoteDraft& draft) {
    PreparedSave p;
    p.title = draft.title.trimmed().isEmpty() ? QStringLiteral("Untitled Note") : draft.title.trimmed();
    p.content = draft.content.trimmed().isEmpty() ? QStringLiteral(" ") : draft.content;
    p.plainText = NoteContent::derivePlainText(draft.plainText, p.content);
    p.wordCount = NoteContent::countWords(p.plainText);
    p.readingTime = NoteContent::readingTime(p.wordCount);

    Json body = Json::object();
    body["title"] = json::toStd(p.title);
    body["content"] = json::toStd(p.content);
    body["plainText"] = json::toStd(p.plainText);
    body["wordCount"] = p.wordCount;
    body["readingTime"] = p.readingTime;
    body["isPinned"] = draft.isPinned;
    body["isArchived"] = draft.isArchived;
    Json tags = Json::array();
    for (const QString& tag : draft.tags) tags.push_back(json::toStd(tag));
    body["tags"] = std::move(tags);
    if (draft.drawingData && !draft.drawingData->isEmpty()) body["drawingData"] = json::toStd(*draft.drawingData);
    Json files = Json::array();
    for (const NoteAttachment& a : draft.attachments) files.push_back(a.toJson());
    body["attachments"] = std::move(files);
    if (!isBlank(draft.subject)) body["subject"] = json::toStd(draft.subject->trimmed());
    if (!isBlank(draft.examTag)) body["examTag"] = json::toStd(draft.examTag->trimmed());
    if (!isBlank(draft.folder)) body["folder"] = json::toStd(draft.folder->trimmed());
    if (draft.color && !draft.color->isEmpty()) body["color"] = json::toStd(*draft.color);
    p.body = std::move(body);
    return p;
}

StudyNote localCopy(const NoteDraft& draft, const PreparedSave& p, const QString& id, const QDateTime& now) {
    StudyNote n;
    n.id = id;
    n.title = p.title;
    n.content = p.content;
    n.plainText = p.plainText;
    n.subject = draft.subject;
    n.examTag = draft.examTag;
    n.folder = draft.folder;
    n.tags = draft.tags;
    n.isPinned = draft.isPinned;
    n.isArchived = draft.isArchived;
    n.color = draft.color;
    n.drawingData = draft.drawingData;
    n.attachments = draft.attachments;
    n.wordCount = p.wordCount;
    n.readingTime = p.readingTime;
    n.createdAt = now;
    n.updatedAt = now;
    return n;
}

Json flagBody(bool pin, bool value) {
    Json body = Json::object();
    body[pin ? "isPinned" : "isArchived"] = value;
    return body;
}

// The note an answer to a save carries, or none when the answer does not hold a readable note with an id.
// Its drawing data: the answer's own, else what was sent, else what the reader found in its content.
std::optional<StudyNote> savedNoteOf(const Json& answer, const std::optional<QString>& sentDrawing) {
    if (!answer.is_object()) return std::nullopt;
    const auto inner = answer.find("note");
    const Json& record = inner != answer.end() && inner->is_object() ? *inner : answer;
    StudyNote note = StudyNote::fromJson(record);
    if (note.id.isEmpty()) return std::nullopt;
    const auto own = record.find("drawingData");
    const bool answered = own != record.end() && !own->is_null() && !json::textForm(*own).isEmpty();
    if (!answered && sentDrawing && !sentDrawing->isEmpty()) note.drawingData = sentDrawing;
    return note;
}

// Whether a save's answer may be the note as an earlier try (`earlier`, its body) made it rather than as this
// save (`body`) has it: its title and text are the earlier try's, and this save changed anything at all.
bool answersEarlierTry(const Json& answer, const Json& earlier, const Json& body) {
    if (!answer.is_object() || !earlier.is_object() || !body.is_object()) return false;
    const auto inner = answer.find("note");
    const Json& record = inner != answer.end() && inner->is_object() ? *inner : answer;
    for (const char* key : {"title", "content"})
        if (record.value(key, Json()) != earlier.value(key, Json())) return false;
    return body != earlier;
}

} // namespace

NotesService::NotesService(ApiClient& api, LocalStorageService& store, SyncService& sync)
    : _api(api), _store(store), _sync(sync) {}

NotesService& NotesService::instance() { return ServiceRegistry::instance().get<NotesService>(); }

QList<StudyNote> NotesService::getCached() const {
    const quint64 revision = _store.revision(StoreKeys::notes);
    if (revision == _cachedRevision) return _cachedNotes;
    auto all = EntityStore<StudyNote>(_store, StoreKeys::notes).all();
    _cachedNotes = QList<StudyNote>(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
    _cachedRevision = revision;
    return _cachedNotes;
}

QList<NoteFolderSummary> NotesService::getCachedFolders() const {
    QList<NoteFolderSummary> out;
    for (const Json& item : _store.getEntityList(StoreKeys::cachedNoteFolders))
        if (item.is_object()) out.append(NoteFolderSummary::fromJson(item));
    return out;
}

QString NotesService::currentId(const QString& id) const { return _serverIds.value(id, id); }

void NotesService::noteIdReconciled(const QString& localId, const QString& serverId) {
    if (isLocalId(localId) && !serverId.isEmpty() && serverId != localId) _serverIds.insert(localId, serverId);
}

void NotesService::_cacheUpsert(const StudyNote& note, const std::optional<QString>& replacingId) {
    const QString target = replacingId.value_or(note.id);
    JsonList list = _store.getEntityList(StoreKeys::notes);
    entity_upsert::upsertById(list, target, note.toJson(), entity_upsert::NewAt::Front);
    _store.saveEntityList(StoreKeys::notes, list);
}

QCoro::Task<QList<StudyNote>> NotesService::fetch() {
    QPointer<NotesService> self(this);
    Json answer;
    try {
        const QString path = QStringLiteral("/notes");
        answer = co_await _api.get(path);
    } catch (...) {
        const QString error = async::errorText(std::current_exception());
        if (self) notesLog(QStringLiteral("[Notes fetch offline fallback]: "), error);
        co_return self ? self->getCached() : QList<StudyNote>();
    }
    if (!self) co_return {};
    const Json* items = &answer;
    if (answer.is_object()) {
        const auto it = answer.find("notes");
        items = it != answer.end() ? &*it : nullptr;
    }
    if (!items || !items->is_array()) co_return getCached();

    const QList<StudyNote> cached = getCached();
    QHash<QString, const StudyNote*> cachedById;
    for (const StudyNote& n : cached) cachedById.insert(n.id, &n);

    QList<StudyNote> result;
    QSet<QString> listed;
    for (const StudyNote& n : cached) {
        if (!isLocalId(n.id) || listed.contains(n.id)) continue;
        result.append(n);
        listed.insert(n.id);
    }
    for (const Json& item : *items) {
        if (!item.is_object()) continue;
        std::optional<StudyNote> note;
        try {
            note = StudyNote::fromJson(item);
        } catch (const std::exception& e) {
            // One unreadable note costs only itself: its cached copy keeps its place.
            notesLog(QStringLiteral("[Notes fetch skipped unreadable note]: "), async::errorText(e));
            const auto it = item.find("id");
            const QString id = it != item.end() ? json::idText(*it) : QString();
            if (const StudyNote* copy = cachedById.value(id, nullptr)) note = *copy;
        }
        if (!note || listed.contains(note->id)) continue;
        if (isBlank(note->drawingData)) {
            const StudyNote* copy = cachedById.value(note->id, nullptr);
            note->drawingData = copy && !isBlank(copy->drawingData) ? copy->drawingData : std::nullopt;
        }
        listed.insert(note->id);
        result.append(*note);
    }
    EntityStore<StudyNote>(_store, StoreKeys::notes).saveAll(std::vector<StudyNote>(result.begin(), result.end()));
    // What was just written reads back as result: the list opened next takes it without reading it again.
    _cachedNotes = result;
    _cachedRevision = _store.revision(StoreKeys::notes);
    co_return result;
}

QCoro::Task<QList<NoteFolderSummary>> NotesService::fetchFolders() {
    QPointer<NotesService> self(this);
    Json answer;
    try {
        const QString path = QStringLiteral("/notes/folders");
        answer = co_await _api.get(path);
    } catch (...) {
        const QString error = async::errorText(std::current_exception());
        if (self) notesLog(QStringLiteral("[Notes fetchFolders error]: "), error);
        co_return self ? self->getCachedFolders() : QList<NoteFolderSummary>();
    }
    if (!self) co_return {};
    if (!answer.is_array()) co_return getCachedFolders();
    QList<NoteFolderSummary> folders;
    JsonList stored;
    for (const Json& item : answer) {
        if (!item.is_object()) continue;
        folders.append(NoteFolderSummary::fromJson(item));
        stored.push_back(folders.last().toJson());
    }
    _store.saveEntityList(StoreKeys::cachedNoteFolders, stored);
    co_return folders;
}

QCoro::Task<> NotesService::_queue(QString endpoint, QString method, Json payload, std::optional<QString> localId,
                                   std::optional<QString> customId, std::optional<QString> requestId) {
    try {
        co_await _sync.recordMutation(endpoint, method, payload, localId, customId, requestId);
    } catch (const LocalSaveError&) {
        throw; // the change is not kept: its caller must not show it as saved
    } catch (...) {
        notesLog(QStringLiteral("[Notes outbox error]: "), async::errorText(std::current_exception()));
    }
}

void NotesService::_withdrawSaves(const QString& localId) {
    const QString create = createActionId(localId);
    const QString edit = patchActionId(localId);
    bool changed = false;
    for (const SyncAction& action : _store.getOutbox()) {
        if (action.id != create && action.id != edit) continue;
        _store.removeAction(action.id);
        changed = true;
    }
    if (changed) _sync.refreshStatus();
}

QCoro::Task<StudyNote> NotesService::save(NoteDraft draft) {
    QPointer<NotesService> self(this);
    if (draft.id) draft.id = currentId(*draft.id);
    const QString givenId = draft.id.value_or(QString());
    const bool isNew = givenId.isEmpty() || isLocalId(givenId);
    const PreparedSave prepared = prepareSave(draft);

    // A local note's create may have reached the server unanswered: every later try of it goes with the same
    // client request id, so the server answers with that note instead of making another.
    QString requestId;
    Json earlierTry;
    bool createWaited = false;
    if (isLocalId(givenId))
        for (const SyncAction& action : _store.getOutbox())
            if (action.id == createActionId(givenId) && action.requestId) {
                requestId = *action.requestId;
                earlierTry = action.payload;
                createWaited = true;
            }
    if (isNew && requestId.isEmpty()) requestId = SyncService::newRequestId();

    // One note, one create: the queued create of a local note, and a save of it waiting behind that create,
    // go before the note is posted directly (this save carries the whole note).
    if (isLocalId(givenId)) _withdrawSaves(givenId);

    std::optional<StudyNote> saved;
    QString followUp; // the server's note, answered as an earlier try made it
    try {
        const QString path = isNew ? QStringLiteral("/notes") : notePath(givenId);
        Json answer;
        if (isNew)
            answer = co_await _api.post(path, prepared.body, requestId);
        else
            answer = co_await _api.patch(path, prepared.body);
        if (!self) co_return StudyNote();
        saved = savedNoteOf(answer, draft.drawingData);
        if (saved && answersEarlierTry(answer, earlierTry, prepared.body)) followUp = saved->id;
    } catch (...) {
        const QString error = async::errorText(std::current_exception());
        if (!self) co_return StudyNote();
        notesLog(QStringLiteral("[Note save offline fallback]: "), error);
    }

    if (!followUp.isEmpty()) {
        // This save's text follows it there, now or through the outbox.
        const QString itemPath = notePath(followUp);
        QString error;
        try {
            const Json patched = co_await _api.patch(itemPath, prepared.body);
            if (!self) co_return StudyNote();
            if (std::optional<StudyNote> newer = savedNoteOf(patched, draft.drawingData)) saved = newer;
        } catch (...) {
            error = async::errorText(std::current_exception());
            if (error.isEmpty()) error = QStringLiteral("unknown error");
        }
        if (!error.isEmpty()) {
            if (!self) co_return StudyNote();
            notesLog(QStringLiteral("[Note save offline fallback]: "), error);
            saved = localCopy(draft, prepared, followUp, Clock::current().now());
            const QString method = QStringLiteral("PATCH");
            const std::optional<QString> noLocalId;
            const std::optional<QString> patchId = patchActionId(followUp);
            co_await _queue(itemPath, method, prepared.body, noLocalId, patchId);
            if (!self) co_return StudyNote();
        }
    }

    if (saved) {
        try {
            _cacheUpsert(*saved, givenId.isEmpty() ? std::nullopt : std::optional<QString>(givenId));
        } catch (const StoreError& e) {
            // The server has the note: a copy the device could not keep does not make it unsaved.
            notesLog(QStringLiteral("[Note cache error]: "), QString::fromUtf8(e.what()));
        }
        if (isLocalId(givenId)) {
            noteIdReconciled(givenId, saved->id);
            // Pin and archive changes that waited for the server's id may go now.
            co_await _sync.pull()._reconcileNoteId(givenId, saved->id);
        }
        co_return *saved;
    }

    const QDateTime now = Clock::current().now();
    QString localId = givenId;
    if (isNew && !isLocalId(givenId)) localId = QStringLiteral("nt_") + QString::number(now.toMSecsSinceEpoch());
    const StudyNote local = localCopy(draft, prepared, localId, now);
    // A local note whose create was waiting: that create's first try may have made the note on the server, whose
    // replay then answers with the note as first sent. The create goes back as it was, and this save follows it
    // as an edit of its own, held until the replay has brought the server's id.
    const bool followsCreate = createWaited;
    if (followsCreate) {
        const QString createPath = QStringLiteral("/notes");
        const QString createMethod = QStringLiteral("POST");
        const std::optional<QString> createLocalId = givenId;
        const std::optional<QString> createId = createActionId(givenId);
        const std::optional<QString> createRequestId = requestId;
        co_await _queue(createPath, createMethod, earlierTry, createLocalId, createId, createRequestId);
        if (!self) co_return StudyNote();
    }
    const bool asCreate = isNew && !followsCreate;
    LocalSave::runThenQueue(_store, [&] {
        _cacheUpsert(local, givenId.isEmpty() ? std::nullopt : std::optional<QString>(givenId));
    });
    // (Named locals: temporaries passed straight into a coroutine may be destroyed twice with g++ 12.)
    const QString endpoint = asCreate ? QStringLiteral("/notes") : notePath(givenId);
    const QString method = asCreate ? QStringLiteral("POST") : QStringLiteral("PATCH");
    const std::optional<QString> queuedLocalId = asCreate ? std::optional<QString>(localId) : std::nullopt;
    const std::optional<QString> customId =
        asCreate ? createActionId(localId) : patchActionId(givenId);
    const std::optional<QString> queuedRequestId =
        asCreate ? std::optional<QString>(requestId) : std::nullopt;
    co_await _queue(endpoint, method, prepared.body, queuedLocalId, customId, queuedRequestId);
    co_return local;
}

QCoro::Task<> NotesService::deleteNote(QString id) {
    QPointer<NotesService> self(this);
    id = currentId(id);
    JsonList list = _store.getEntityList(StoreKeys::notes);
    std::erase_if(list, [&](const Json& item) {
        return item.is_object() && json::idEquals(item.contains("id") ? item["id"] : Json(), id);
    });
    const QString endpoint = notePath(id);
    const QString method = QStringLiteral("DELETE");
    const Json none;
    const std::optional<QString> noId;
    // A note whose create still waits: that create's first try may have made it on the server, and withdrawn,
    // the note would come back with the next fetch. The deletion waits behind the create instead and goes to
    // the server's id once the replay has brought it (never to the server under the local id).
    if (isLocalId(id)) {
        LocalSave::runThenQueue(_store, [&] { _store.saveEntityList(StoreKeys::notes, list); });
        co_await _queue(endpoint, method, none, noId, noId);
        co_return;
    }
    LocalSave::run(_store, [&] { _store.saveEntityList(StoreKeys::notes, list); });
    QString error;
    try {
        const QString path = notePath(id);
        co_await _api.del(path);
        co_return;
    } catch (...) {
        error = async::errorText(std::current_exception());
    }
    if (!self) co_return;
    notesLog(QStringLiteral("[Delete note offline fallback]: "), error);
    co_await _queue(endpoint, method, none, noId, noId);
}

QCoro::Task<StudyNote> NotesService::duplicate(StudyNote note) {
    NoteDraft draft;
    draft.title = note.title + QStringLiteral(" (Copy)");
    draft.content = note.content;
    draft.plainText = note.plainText;
    draft.drawingData = note.drawingData;
    draft.subject = note.subject;
    draft.examTag = note.examTag;
    draft.folder = note.folder;
    draft.color = note.color;
    draft.tags = note.tags;
    draft.attachments = note.attachments;
    co_return co_await save(std::move(draft));
}

QCoro::Task<StudyNote> NotesService::togglePin(StudyNote note) { co_return co_await _toggle(std::move(note), true); }

QCoro::Task<StudyNote> NotesService::toggleArchive(StudyNote note) {
    co_return co_await _toggle(std::move(note), false);
}

QCoro::Task<StudyNote> NotesService::_toggle(StudyNote note, bool pin) {
    QPointer<NotesService> self(this);
    const QString previousId = note.id;
    note.id = currentId(note.id);
    const bool value = pin ? !note.isPinned : !note.isArchived;
    StudyNote::Changes changes;
    (pin ? changes.isPinned : changes.isArchived) = value;
    changes.updatedAt = Clock::current().now();
    const StudyNote changed = note.copyWith(changes);
    LocalSave::runThenQueue(_store, [&] {
        _cacheUpsert(changed, previousId == changed.id ? std::nullopt : std::optional<QString>(previousId));
    });

    const QString path = notePath(changed.id);
    const Json body = flagBody(pin, value);
    const std::optional<QString> customId =
        (pin ? QStringLiteral("note_pin_") : QStringLiteral("note_archive_")) + changed.id;
    const QString method = QStringLiteral("PATCH");
    const std::optional<QString> noLocalId;
    if (isLocalId(changed.id)) {
        // The server does not know the note yet: the change waits in the outbox for its create.
        co_await _queue(path, method, body, noLocalId, customId);
        co_return changed;
    }
    QString error;
    try {
        co_await _api.patch(path, body);
        co_return changed;
    } catch (...) {
        error = async::errorText(std::current_exception());
    }
    if (!self) co_return changed;
    notesLog(pin ? QStringLiteral("[Toggle pin offline fallback]: ") : QStringLiteral("[Toggle archive offline fallback]: "),
             error);
    co_await _queue(path, method, body, noLocalId, customId);
    co_return changed;
}
