#include "services/notes/NotesService.h"

#include "constants/ApiConstants.h"
#include "constants/StoreKeys.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "core/NextSignal.h"
#include "core/ServiceRegistry.h"
#include "models/notes/NoteContent.h"
#include "models/notes/NotesLog.h"
#include "services/infra/ApiClient.h"
#include "services/notes/NotePhotoStore.h"
#include "services/sync/DeleteDecision.h"
#include "services/sync/SyncService.h"
#include "store/LocalSave.h"
#include "store/EntityStore.h"
#include "store/EntityUpsert.h"
#include "store/LocalStorageService.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSet>
#include <iterator>
#include <variant>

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

// Sizes as the app words them elsewhere ("10 MB"): whole mebibytes plainly, others to one decimal.
QString megabytes(qint64 bytes) {
    const qint64 mib = 1024 * 1024;
    if (bytes % mib == 0) return QString::number(bytes / mib) + QStringLiteral(" MB");
    return QString::number(double(bytes) / double(mib), 'f', 1) + QStringLiteral(" MB");
}

QString tooLargeMessage(const QString& title, qint64 size, qint64 limit) {
    return QStringLiteral("The note \"") + title + QStringLiteral("\" is too large to sync (") + megabytes(size) +
           QStringLiteral("; the limit is ") + megabytes(limit) + QStringLiteral("). It is kept on this device.");
}

// The note a save's answer carries, or none when it holds none that can be read.
std::optional<StudyNote> readableNoteOf(const Json& answer, const std::optional<QString>& sentDrawing) {
    try {
        return savedNoteOf(answer, sentDrawing);
    } catch (const std::exception& e) {
        notesLog(QStringLiteral("[Note save answer unreadable]: "), async::errorText(e));
        return std::nullopt;
    }
}

// Takes the photos out of attachments that still hold them inline (photos just picked in the editor, a note of the
// earlier form): each becomes a reference to its photo, which is answered, to be kept with the record.
note_photos::Photos takePhotosOut(QList<NoteAttachment>& attachments) {
    note_photos::Photos photos;
    for (NoteAttachment& a : attachments) {
        if (!a.url.startsWith(QLatin1String("data:"))) continue;
        std::optional<note_photos::Photo> photo = note_photos::fromAddress(a.url);
        if (!photo) continue;
        const QString name = note_photos::nameOf(photo->head, photo->bytes);
        a.url = note_photos::refTo(name);
        photos.insert(name, std::move(*photo));
    }
    return photos;
}

// A note naming a photo that is no longer on this device could never be sent (its requests carry their photos
// inline): it is refused and told before anything of it is written or queued.
void refuseMissingPhotos(const NotePhotoStore& photos, const PreparedSave& prepared, const note_photos::Photos& picked) {
    if (photos.missing(prepared.body, picked).isEmpty()) return;
    LocalSave::refuse(QStringLiteral("Could not save the note \"") + prepared.title +
                      QStringLiteral("\": a photo in it is no longer on this device. Remove the photo and save again."));
}

// Lets the clean-up have photos again once whatever names them is written (or the work ended without it).
class HeldPhotos {
public:
    HeldPhotos(NotePhotoStore& store, QSet<QString> names) : _store(&store), _names(std::move(names)) {
        _store->hold(_names);
    }
    ~HeldPhotos() {
        if (_store) _store->release(_names);
    }
    HeldPhotos(const HeldPhotos&) = delete;
    HeldPhotos& operator=(const HeldPhotos&) = delete;

private:
    QPointer<NotePhotoStore> _store;
    QSet<QString> _names;
};

} // namespace

NotesService::NotesService(ApiClient& api, LocalStorageService& store, SyncService& sync, NotePhotoStore& photos)
    : _api(api), _store(store), _sync(sync), _photos(photos) {}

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

QString NotesService::currentId(const QString& id) const {
    // A note can go by a few names over a run: made here, created on the server, then kept here again once the
    // server no longer had it. Each step names the next; a bounded walk, so no chain of names can hold it up.
    QString at = id;
    for (int step = 0; step < 8; ++step) {
        QString next = _deviceOnlyIds.value(at, at);
        if (isLocalId(next)) {
            const QString resolved = _sync.resolveId(next);
            next = resolved != next ? resolved : _serverIds.value(next, next);
        }
        if (next == at) break;
        at = next;
    }
    return at;
}

void NotesService::noteIdReconciled(const QString& localId, const QString& serverId) {
    if (!isLocalId(localId) || serverId.isEmpty() || serverId == localId) return;
    _serverIds.insert(localId, serverId);
    _moveTooLargeMark(localId, serverId);
}

void NotesService::_cacheUpsert(const StudyNote& note, const std::optional<QString>& replacingId) {
    const QString target = replacingId.value_or(note.id);
    // The one note is written, never the list: notes with photographed pages make the list tens of megabytes.
    _store.upsertEntity(StoreKeys::notes, target, note.toJson(), entity_upsert::NewAt::Front);
}

QCoro::Task<QList<StudyNote>> NotesService::fetch() {
    QPointer<NotesService> self(this);
    const QString account = _sync.currentUserId();
    // A fetch of this account that has not asked for its list yet answers this caller too; else the next one does.
    std::shared_ptr<FetchRun> run;
    if (_fetchOnWay && !_fetchOnWay->asked && _fetchOnWay->account == account) run = _fetchOnWay;
    for (const std::shared_ptr<FetchRun>& next : std::as_const(_fetchesNext))
        if (!run && next->account == account) run = next;
    if (!run) {
        run = std::make_shared<FetchRun>();
        run->account = account;
        _fetchesNext.append(run);
        if (!_fetchOnWay) async::startDetached(_runFetches(), QStringLiteral("notes fetch"));
    }
    while (!run->ended) {
        const auto ended = co_await async::nextSignal(this, &NotesService::fetchEnded);
        if (!self || !ended) co_return {};
    }
    if (run->error) std::rethrow_exception(run->error);
    // A copy: the run's list answers every caller it has (co_return moves from what it is given).
    QList<StudyNote> notes = run->notes;
    co_return notes;
}

QCoro::Task<> NotesService::_runFetches() {
    QPointer<NotesService> self(this);
    while (self && !_fetchesNext.isEmpty()) {
        const std::shared_ptr<FetchRun> run = _fetchesNext.takeFirst();
        _fetchOnWay = run;
        try {
            QCoro::Task<QList<StudyNote>> fetching = _fetchOnce(run);
            run->notes = co_await std::move(fetching);
        } catch (...) {
            run->error = std::current_exception();
        }
        run->ended = true;
        if (!self) co_return;
        _fetchOnWay.reset();
        Q_EMIT fetchEnded(run->notes);
    }
}

QString NotesService::_keyOf(const QString& id) const {
    return _sync.changes().itemKey(QStringLiteral("/notes"), currentId(id));
}

bool NotesService::_stillAsked(const ChangeClock::Ask& asked) const {
    return asked.session == _sync.changes().session() && _sync.isCurrentAccount(asked.account);
}

QCoro::Task<QList<StudyNote>> NotesService::_fetchOnce(std::shared_ptr<FetchRun> run) {
    QPointer<NotesService> self(this);
    const QString account = run->account;
    const QString path = QStringLiteral("/notes");
    // Another account signed in before this fetch began: its callers' list is not to be asked for with its session.
    if (!_sync.isCurrentAccount(account)) co_return getCached();
    // A note whose create is on its first try, or waits, may be on the server already (that answer not in yet, or
    // lost): the try ends, or the replay goes, first and gives it the server's id, so the list never shows it twice.
    // Both waits share one bound: past it the list is asked for with what has landed.
    const QDeadlineTimer deadline = _sync.settleDeadline();
    co_await _createsLanded(deadline);
    if (!self) co_return {};
    co_await _sync.settleCreates(path, deadline);
    if (!self) co_return {};
    if (!_sync.isCurrentAccount(account)) co_return getCached();

    // From here on a caller waits for the next fetch. What this device changes from now on, and what waits in the
    // outbox now (it may not have reached the server before the list is made), keeps its device copy.
    run->asked = true;
    ChangeClock::Ask asked;
    try {
        asked = _sync.changes().ask();
    } catch (const StoreError& e) {
        notesLog(QStringLiteral("[Notes fetch offline fallback]: "), QString::fromUtf8(e.what()));
        co_return getCached();
    }
    Json answer;
    try {
        answer = co_await _api.get(path);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!self) co_return {};
        notesLog(QStringLiteral("[Notes fetch offline fallback]: "), async::errorText(error));
        try {
            std::rethrow_exception(error);
        } catch (const AnswerTooLarge& e) {
            // Every fetch would meet the same list: the user learns why the notes do not refresh, once.
            if (!_toldListTooLarge) {
                _toldListTooLarge = true;
                Q_EMIT problemTold(QStringLiteral("Could not refresh your notes: the list is larger than ") +
                                   megabytes(e.bound()) + QStringLiteral(". The notes on this device are shown."));
            }
        } catch (...) {
        }
        co_return getCached();
    }
    if (!self) co_return {};
    _toldListTooLarge = false;
    // Another account signed in meanwhile (or the same one again): this list is not the session's own.
    if (!_stillAsked(asked)) co_return getCached();
    // The photos are taken out on a worker, and kept a few at a time before the list that names them.
    std::optional<HeldPhotos> heldPhotos;
    if (note_photos::holdsInline(answer)) {
        QCoro::Task<NotePhotoStore::Taken> taking = NotePhotoStore::takeOut(std::move(answer));
        NotePhotoStore::Taken taken = co_await std::move(taking);
        if (!self) co_return {};
        answer = std::move(taken.value);
        const QList<QString> names = taken.photos.keys();
        heldPhotos.emplace(_photos, QSet<QString>(names.begin(), names.end()));
        try {
            QCoro::Task<> keeping = _photos.keepInPieces(std::move(taken.photos));
            co_await std::move(keeping);
        } catch (const StoreError& e) {
            if (self) notesLog(QStringLiteral("[Notes fetch offline fallback]: "), QString::fromUtf8(e.what()));
            co_return self ? self->getCached() : QList<StudyNote>();
        }
        if (!self) co_return {};
        if (!_stillAsked(asked)) co_return getCached();
    }
    Json* items = &answer;
    if (answer.is_object()) {
        const auto it = answer.find("notes");
        items = it != answer.end() ? &*it : nullptr;
    }
    if (!items || !items->is_array()) co_return getCached();

    ChangeClock::Merge merge;
    QSet<QString> marked;
    try {
        merge = _sync.changes().merge(asked);
        // An edit too large to send lives only here: the server's older copy does not replace it.
        for (const QString& id : _heldTooLarge()) marked.insert(currentId(id));
    } catch (const StoreError& e) {
        // Which notes hold a change the server may not have is unknown now: the device copy stays, as when offline.
        notesLog(QStringLiteral("[Notes fetch offline fallback]: "), QString::fromUtf8(e.what()));
        co_return getCached();
    }
    if (!merge.current()) co_return getCached();
    using Copy = ChangeClock::Copy;
    const auto copyOf = [&](const QString& id) { return merge.copyOf(_keyOf(id)); };
    const QList<StudyNote> cached = getCached();
    QHash<QString, const StudyNote*> cachedById;
    for (const StudyNote& n : cached) cachedById.insert(n.id, &n);

    // A heavy user's list is tens of mebibytes of photos: each record's parsed text goes as soon as its note holds
    // it, and the answer before the list is stored, so no more than one full copy of the text lives beside the notes.
    QList<StudyNote> listed;
    QSet<QString> listedIds;
    for (Json& entry : *items) {
        const Json item = std::move(entry);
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
        if (!note || listedIds.contains(note->id)) continue;
        listedIds.insert(note->id);
        const StudyNote* copy = cachedById.value(note->id, nullptr);
        Copy kept = copyOf(note->id);
        if (kept == Copy::Server && marked.contains(note->id)) kept = Copy::Device;
        // Deleted here: neither copy. Changed here: the device's copy, or the server's when the device has none
        // (another account's sign-in took it off this device while its change waited).
        if (kept == Copy::Deleted) continue;
        if (kept == Copy::Device && copy) note = *copy;
        if (isBlank(note->drawingData))
            note->drawingData = copy && !isBlank(copy->drawingData) ? copy->drawingData : std::nullopt;
        listed.append(std::move(*note));
    }
    answer = Json();
    // First the notes only this device has (local ids), and those changed here that the list does not hold yet (made
    // after it was asked for, or whose change still waits), in the order they are stored; then the server's list.
    // A note marked too large to sync that the server no longer lists, and that nothing else here keeps, was deleted
    // elsewhere: its text stays as a note of this device only, which a later save creates.
    QList<StudyNote> result;
    QSet<QString> resultIds;
    QSet<QString> takenIds;
    struct Orphan {
        QString serverId;
        QString localId;
        QString title;
    };
    QList<Orphan> orphans;
    const QDateTime now = Clock::current().now();
    for (const StudyNote& n : cached) {
        // A note of a local id is this device's whatever the list holds.
        if (resultIds.contains(n.id) || (!isLocalId(n.id) && listedIds.contains(n.id))) continue;
        const Copy kept = copyOf(n.id);
        if (kept == Copy::Deleted) continue;
        if (isLocalId(n.id) || kept == Copy::Device) {
            result.append(n);
            resultIds.insert(n.id);
        } else if (marked.contains(n.id)) {
            StudyNote own = n;
            own.id = _newLocalId(now, takenIds);
            takenIds.insert(own.id);
            orphans.append({n.id, own.id, n.title});
            resultIds.insert(n.id);
            result.append(std::move(own));
        }
    }
    for (StudyNote& n : listed)
        if (!resultIds.contains(n.id)) result.append(std::move(n));
    {
        Preferences& prefs = _store.prefs();
        const bool ownChange = !prefs.inChange();
        if (ownChange) prefs.beginChange();
        try {
            EntityStore<StudyNote>(_store, StoreKeys::notes).saveAll(std::vector<StudyNote>(result.begin(), result.end()));
            for (const Orphan& o : orphans) _holdTooLarge(o.serverId, false);
            if (ownChange) prefs.commitChange();
        } catch (const StoreError& e) {
            if (ownChange) prefs.rollbackChange();
            // The device could not keep the list (a full disk): the notes it holds are shown, as offline.
            notesLog(QStringLiteral("[Notes fetch offline fallback]: "), QString::fromUtf8(e.what()));
            co_return getCached();
        } catch (...) {
            if (ownChange) prefs.rollbackChange();
            throw;
        }
    }
    for (const Orphan& o : orphans) {
        // Written here, not through the outbox: a list asked for before this does not bring the server's id back.
        _sync.changes().touch(_sync.changes().itemKey(path, o.serverId), true);
        _sync.changes().touch(_keyOf(o.localId));
        // What still names the server's id (an editor left open, a pin from a list shown before) reaches the note
        // under its new id; the user, told it is too large, is not told again while it stays so.
        _deviceOnlyIds.insert(o.serverId, o.localId);
        if (_toldTooLarge.remove(o.serverId)) _toldTooLarge.insert(o.localId);
        notesLog(QStringLiteral("[Note deleted elsewhere, kept here]: "), o.serverId + QStringLiteral(" -> ") + o.localId);
        Q_EMIT problemTold(QStringLiteral("The note \"") + o.title +
                           QStringLiteral("\" was deleted on another device. Its text is kept on this device as a new note."));
    }
    // What was just written reads back as result: the list opened next takes it without reading it again.
    _cachedNotes = result;
    _cachedRevision = _store.revision(StoreKeys::notes);
    co_return result;
}

QCoro::Task<> NotesService::_createsLanded(QDeadlineTimer deadline) {
    QPointer<NotesService> self(this);
    while (self && !_createsOut.isEmpty()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0) co_return;
        const auto ended = co_await async::nextSignal(this, &NotesService::createTryEnded, std::chrono::milliseconds(left));
        if (!ended) co_return;
    }
}

QCoro::Task<QList<NoteFolderSummary>> NotesService::fetchFolders() {
    QPointer<NotesService> self(this);
    // The account (and session) that asks: a list of one that has signed out since is written nowhere.
    ChangeClock::Ask asked;
    asked.account = _sync.currentUserId();
    asked.session = _sync.changes().session();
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
    if (!_stillAsked(asked) || !answer.is_array()) co_return getCachedFolders();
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

QCoro::Task<FirstTry> NotesService::_send(QString endpoint, QString method, Json payload,
                                         std::optional<QString> localId, std::optional<QString> customId,
                                         std::optional<QString> requestId, QString failureTag) {
    QPointer<NotesService> self(this);
    FirstTry tried = co_await _sync.submit(endpoint, method, payload, localId, customId, requestId);
    if (!self) co_return tried;
    if (tried.error) notesLog(failureTag, async::errorText(tried.error));
    // Nothing was queued (it names a note the server never had): the local write stands on its own.
    if (tried.outcome == FirstTry::Outcome::Dropped) _sync.changes().touch(_sync.changes().key(endpoint));
    co_return tried;
}

QString NotesService::_newLocalId(const QDateTime& now, const QSet<QString>& taken) const {
    // Two notes made within one millisecond (a quick second duplicate) must not share an id and a queued create.
    QSet<QString> held = _sync.temporaryIdsInUse() + taken;
    for (const StudyNote& note : getCached()) held.insert(note.id);
    qint64 ms = now.toMSecsSinceEpoch();
    while (held.contains(QStringLiteral("nt_") + QString::number(ms))) ++ms;
    return QStringLiteral("nt_") + QString::number(ms);
}

QString NotesService::newLocalId() const { return _newLocalId(Clock::current().now()); }

QCoro::Task<NotesService::AnsweredNote> NotesService::_answeredNote(Json answer, std::optional<QString> sentDrawing) {
    AnsweredNote out;
    if (note_photos::holdsInline(answer)) {
        QCoro::Task<NotePhotoStore::Taken> taking = NotePhotoStore::takeOut(std::move(answer));
        NotePhotoStore::Taken taken = co_await std::move(taking);
        answer = std::move(taken.value);
        out.photos = std::move(taken.photos);
    }
    out.note = readableNoteOf(answer, sentDrawing);
    co_return out;
}

void NotesService::_keepAnswer(const StudyNote& note, const QString& writtenId, const FirstTry& tried,
                               const note_photos::Photos& photos) {
    const QStringList keys{_keyOf(writtenId), _keyOf(note.id)};
    if (!_sync.answerStands(tried, keys)) return;
    try {
        // The photos first: a record is never kept naming a photo that is not there.
        _photos.keep(photos);
        _cacheUpsert(note, writtenId);
        // Kept: a list asked for before it, and an answer of an earlier request, come after it.
        _sync.changes().touch(keys);
    } catch (const StoreError& e) {
        // The server has the note, and this device its own copy: a newer one it could not keep is not a failure.
        notesLog(QStringLiteral("[Note cache error]: "), QString::fromUtf8(e.what()));
    }
}

QStringList NotesService::_heldTooLarge() const {
    const std::optional<Preferences::Value> stored = _store.prefs().read(StoreKeys::notesTooLarge);
    const auto* ids = stored ? std::get_if<QStringList>(&*stored) : nullptr;
    return ids ? *ids : QStringList();
}

void NotesService::_holdTooLarge(const QString& id, bool held) {
    QStringList ids;
    try {
        ids = _heldTooLarge();
    } catch (const StoreError& e) {
        if (held) throw;
        // The edit goes to the server all the same; the mark, if any, goes with the next one.
        notesLog(QStringLiteral("[Note cache error]: "), QString::fromUtf8(e.what()));
        return;
    }
    if (ids.contains(id) == held) return;
    if (held) ids.append(id);
    else ids.removeAll(id);
    if (ids.isEmpty()) _store.prefs().remove(StoreKeys::notesTooLarge);
    else _store.prefs().setStringList(StoreKeys::notesTooLarge, ids);
}

void NotesService::_moveTooLargeMark(const QString& localId, const QString& serverId) {
    try {
        QStringList ids = _heldTooLarge();
        if (!ids.contains(localId)) return;
        ids.removeAll(localId);
        if (!ids.contains(serverId)) ids.append(serverId);
        _store.prefs().setStringList(StoreKeys::notesTooLarge, ids);
    } catch (const StoreError& e) {
        // The mark stays under the local id: a fetch reads it through the id swap, so the device copy still stays.
        notesLog(QStringLiteral("[Note cache error]: "), QString::fromUtf8(e.what()));
    }
}

QCoro::Task<StudyNote> NotesService::save(NoteDraft draft) {
    QPointer<NotesService> self(this);
    if (draft.id) draft.id = currentId(*draft.id);
    // Photos picked since the last save: kept as bytes beside the record, which names them, as does its request.
    const note_photos::Photos picked = takePhotosOut(draft.attachments);
    const QString givenId = draft.id.value_or(QString());
    const PreparedSave prepared = prepareSave(draft);
    const QDateTime now = Clock::current().now();
    const QString failureTag = QStringLiteral("[Note save offline fallback]: ");
    // (Named locals: temporaries passed straight into a coroutine may be destroyed twice with g++ 12.)
    const std::optional<QString> noLocalId;
    const std::optional<QString> noRequestId;
    const QString patch = QStringLiteral("PATCH");

    // The server answers with the note it was sent: a body past that answer's bound would be refused on its way
    // back, after the upload, at every try.
    const bool existing = !givenId.isEmpty() && !isLocalId(givenId);
    const qint64 limit = _api.maxAnswerBytesFor(existing ? notePath(givenId) : QStringLiteral("/notes"));
    // (Its photos count as they are sent: inline.)
    if (const qint64 size = json::dumpedSize(prepared.body) + _photos.inlineGrowth(prepared.body, picked);
        size > limit) {
        const QString id = givenId.isEmpty() ? _newLocalId(now) : givenId;
        const StudyNote local = localCopy(draft, prepared, id, now);
        LocalSave::run(_store, [&] {
            refuseMissingPhotos(_photos, prepared, picked);
            _photos.keep(picked);
            _cacheUpsert(local, givenId.isEmpty() ? std::nullopt : draft.id);
            // A note that has only a local id and no queued create is the device's own: a fetch keeps it anyway.
            // One whose create waits will have the server's id, and the create's older copy, once it is answered.
            if (!isLocalId(id) || _sync.createOnItsWay(QStringLiteral("/notes"), id)) _holdTooLarge(id, true);
        });
        // Kept here and never queued: a list or an answer on its way does not write over it.
        _sync.changes().touch(_keyOf(id));
        notesLog(QStringLiteral("[Note too large to sync]: "),
                 id + QStringLiteral(", ") + QString::number(size) + QStringLiteral(" bytes"));
        // Told once while it stays too large, not at every autosave.
        if (!_toldTooLarge.contains(id)) {
            _toldTooLarge.insert(id);
            Q_EMIT problemTold(tooLargeMessage(prepared.title, size, limit));
        }
        co_return local;
    }
    _toldTooLarge.remove(givenId);

    if (existing) {
        const StudyNote local = localCopy(draft, prepared, givenId, now);
        LocalSave::runThenQueue(_store, [&] {
            refuseMissingPhotos(_photos, prepared, picked);
            _photos.keep(picked);
            _cacheUpsert(local);
            _holdTooLarge(givenId, false);
        });
        const QString path = notePath(givenId);
        const std::optional<QString> customId = patchActionId(givenId);
        FirstTry tried = co_await _send(path, patch, prepared.body, noLocalId, customId, noRequestId, failureTag);
        if (!self || !tried.sent()) co_return local;
        QCoro::Task<AnsweredNote> reading = _answeredNote(std::move(tried.answer), draft.drawingData);
        AnsweredNote answered = co_await std::move(reading);
        if (!self || !answered.note) co_return local;
        _keepAnswer(*answered.note, givenId, tried, answered.photos);
        co_return *answered.note;
    }

    // A new note, or one that has only a local id so far.
    const std::optional<SyncAction> waiting = isLocalId(givenId) ? _sync.queuedCreate(givenId) : std::nullopt;
    const QString localId = isLocalId(givenId) ? givenId : _newLocalId(now);
    const StudyNote local = localCopy(draft, prepared, localId, now);
    const std::optional<QString> replacing = givenId.isEmpty() ? std::nullopt : std::optional<QString>(givenId);
    LocalSave::runThenQueue(_store, [&] {
        refuseMissingPhotos(_photos, prepared, picked);
        _photos.keep(picked);
        _cacheUpsert(local, replacing);
        _holdTooLarge(localId, false);
    });

    // The note's create reached the server, answered without the note's id: the note is there, and this save is an
    // edit of it, held until it is found, never a second create.
    const bool madeWithoutId = !waiting && !givenId.isEmpty() && _sync.createOnItsWay(QStringLiteral("/notes"), localId);
    if ((waiting && _createsOut.value(localId) > 0) || madeWithoutId) {
        // The note's create is on its first try right now. Queued again in its place it would go a second time
        // once that try ends; instead this save is an edit, held behind the create until its answer brings the
        // server's id. Kept here and queued before anything waits, however long the create takes.
        const QString editPath = notePath(localId);
        const std::optional<QString> editId = patchActionId(localId);
        const FirstTry held = co_await _send(editPath, patch, prepared.body, noLocalId, editId, noRequestId, failureTag);
        (void)held;
        co_return local;
    }

    // Every try of one note's create goes under one client request id, so the server makes the note once.
    const QString earlierRequestId = waiting ? SyncService::requestIdOf(*waiting) : QString();
    const std::optional<QString> requestId =
        earlierRequestId.isEmpty() ? SyncService::newRequestId() : earlierRequestId;
    const QString createPath = QStringLiteral("/notes");
    const QString post = QStringLiteral("POST");
    const std::optional<QString> createLocalId = localId;
    const std::optional<QString> createId = createActionId(localId);
    // Started here; it is queued in place of the waiting create before its first try goes out.
    ++_createsOut[localId];
    QCoro::Task<FirstTry> sending =
        _send(createPath, post, prepared.body, createLocalId, createId, requestId, failureTag);
    const std::optional<SyncAction> queued = _sync.queuedCreate(localId);
    const bool followsEarlierTry = waiting && queued && queued->payload == prepared.body;
    std::exception_ptr unkeptEdit;
    FirstTry editBehind;
    if (followsEarlierTry) {
        // An earlier try of the create may have made the note, and the server answers this one with the note as
        // that try had it: this save follows as an edit, held until the create's answer has brought the server's
        // id. Queued in this same turn, so a quit while the create is out keeps both.
        const QString editPath = notePath(localId);
        const std::optional<QString> editId = patchActionId(localId);
        try {
            QCoro::Task<FirstTry> following =
                _sync.submit(editPath, patch, prepared.body, noLocalId, editId, noRequestId);
            editBehind = co_await std::move(following);
        } catch (...) {
            unkeptEdit = std::current_exception();
        }
    }
    FirstTry tried;
    std::exception_ptr unkeptCreate;
    try {
        tried = co_await std::move(sending);
    } catch (...) {
        unkeptCreate = std::current_exception();
    }
    if (self && --_createsOut[localId] <= 0) _createsOut.remove(localId);
    if (self) Q_EMIT createTryEnded();
    if (unkeptCreate) std::rethrow_exception(unkeptCreate);
    // The device could not keep the edit behind the create: the page is told and keeps the note unsaved, so the
    // next save tries again.
    if (unkeptEdit) std::rethrow_exception(unkeptEdit);
    if (!self) co_return local;
    if (!tried.sent()) co_return local;

    QCoro::Task<AnsweredNote> reading = _answeredNote(std::move(tried.answer), draft.drawingData);
    AnsweredNote answer = co_await std::move(reading);
    if (!self) co_return local;
    const std::optional<StudyNote>& answered = answer.note;
    if (!answered) {
        // Sent, but the answer names no note: the device keeps its copy, under the server's id if it gave one.
        StudyNote kept = local;
        kept.id = currentId(localId);
        co_return kept;
    }
    noteIdReconciled(localId, answered->id);
    if (followsEarlierTry) {
        // What this device shows is this save; its edit brings the server's note to the same.
        // It stands while nothing was written of the note after that edit was queued.
        StudyNote kept = local;
        kept.id = answered->id;
        FirstTry basis = tried;
        basis.mark = editBehind.mark;
        _keepAnswer(kept, localId, basis);
        co_return kept;
    }
    _keepAnswer(*answered, localId, tried, answer.photos);
    co_return *answered;
}

QCoro::Task<> NotesService::deleteNote(QString id) {
    const QString givenId = id;
    id = currentId(id);
    const QString key = _keyOf(id);
    const auto forget = [&] {
        _store.deleteEntity(StoreKeys::notes, id);
        _holdTooLarge(id, false);
        if (givenId != id) _holdTooLarge(givenId, false);
    };
    // The deletion supersedes the note's queued edit, pin and archive changes: they leave the outbox in its commit,
    // so nothing that holds them (a photo no longer on this device) holds the deletion, and their photos are free.
    // Whether its create is withdrawn with them or followed by the deletion is the outbox's rule (DeleteDecision).
    DeleteDecision::Deletion deletion;
    LocalSave::runThenQueue(_store, [&] {
        forget();
        for (const SyncAction& action : _sync.queuedActions())
            if (action.method != u"POST" && action.method != u"DELETE" && _sync.changes().key(action.endpoint) == key)
                _sync.withdraw(action.id);
        deletion = DeleteDecision(_sync, _store).of(QStringLiteral("/notes"), id);
    });
    if (!deletion.sends()) {
        // Never to be sent: no answer of an earlier request, nor a list asked for before, brings it back.
        _sync.changes().touch(key, true);
        co_return;
    }
    const QString endpoint = notePath(deletion.id);
    const QString method = QStringLiteral("DELETE");
    const Json none;
    const std::optional<QString> noId;
    const QString failureTag = QStringLiteral("[Delete note offline fallback]: ");
    const FirstTry tried = co_await _send(endpoint, method, none, noId, noId, noId, failureTag);
    (void)tried;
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

    // A note with a local id: the change waits in the outbox behind the note's create.
    const QString path = notePath(changed.id);
    const Json body = flagBody(pin, value);
    const std::optional<QString> customId =
        (pin ? QStringLiteral("note_pin_") : QStringLiteral("note_archive_")) + changed.id;
    const QString method = QStringLiteral("PATCH");
    const std::optional<QString> noId;
    const QString failureTag =
        pin ? QStringLiteral("[Toggle pin offline fallback]: ") : QStringLiteral("[Toggle archive offline fallback]: ");
    const FirstTry tried = co_await _send(path, method, body, noId, customId, noId, failureTag);
    (void)tried;
    co_return changed;
}
